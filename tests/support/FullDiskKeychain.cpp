#include "FullDiskKeychain.h"

#include "StorageSpace.h"

FullDiskKeychain::FullDiskKeychain() : kept_(Keychain::shared()) {
    StorageSpace::setFullForTesting(true);
    Keychain::setShared(std::shared_ptr<Keychain>(this, [](Keychain*) {}));
}

FullDiskKeychain::~FullDiskKeychain() {
    Keychain::setShared(kept_);
    StorageSpace::setFullForTesting(std::nullopt);
}

std::int32_t FullDiskKeychain::copyMatching(const KeychainQuery& query, bool returnData,
                                            KeychainItem& result) {
    return kept_->copyMatching(query, returnData, result);
}
