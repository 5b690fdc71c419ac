#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "QXSRequest.h"

// Fetches a merchant's skin (its branding as JSON text) in one exchange: the skin
// request goes enciphered but unsigned, with no establish-session exchange, and the
// reply's text reaches the delegate's skinDataRequestCallback.
class QXSRequestSkinData : public QXSRequest {
  public:
    // `scale` is the screen scale times ten (10, 20 or 30).
    QXSRequestSkinData(std::shared_ptr<QXSDazodozCoreManager> coreManager,
                       std::weak_ptr<QXSRequestDelegate> delegate, std::int64_t skinId,
                       std::int64_t merchantId, std::int64_t scale);

    // The skin request in the envelope, with the key its reply comes under. No result
    // when a number does not fit the message's 32-bit fields or the envelope fails.
    std::optional<QXSOutgoingMessage> createRequest() override;
    // Hands the skin text to the delegate; any other reply counts as unreadable.
    void sendCallback(const std::shared_ptr<VazaMsg>& reply) override;

    std::int64_t skinId() const { return skinId_; }
    std::int64_t merchantId() const { return merchantId_; }
    std::int64_t scale() const { return scale_; }

  private:
    const std::int64_t skinId_;
    const std::int64_t merchantId_;
    const std::int64_t scale_;
};
