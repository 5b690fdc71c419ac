#pragma once

#include <memory>

#include "Keychain.h"

// For one scope the disk is full: the keychain in use reads as before and refuses every write
// with an I/O status, and the storage counts as full. The keychain in use must outlive it.
class FullDiskKeychain final : public Keychain {
  public:
    FullDiskKeychain();
    ~FullDiskKeychain() override;
    FullDiskKeychain(const FullDiskKeychain&) = delete;
    FullDiskKeychain& operator=(const FullDiskKeychain&) = delete;

    std::int32_t copyMatching(const KeychainQuery& query, bool returnData,
                              KeychainItem& result) override;
    std::int32_t add(const KeychainItem&) override { return KeychainStatus::kIO; }
    std::int32_t update(const KeychainQuery&, const KeychainChanges&) override {
        return KeychainStatus::kIO;
    }
    std::int32_t remove(const KeychainQuery&) override { return KeychainStatus::kIO; }
    bool protectsSecrets() const override { return kept_->protectsSecrets(); }

  private:
    const std::shared_ptr<Keychain> kept_;
};
