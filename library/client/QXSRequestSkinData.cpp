#include "QXSRequestSkinData.h"

#include <limits>

#include "Mid2RequestCreator.h"
#include "QXSDazodozCoreManager.h"
#include "VAZLogger.h"
#include "catalogue/SessionMessages.h"

namespace {

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

QXSRequestSkinData::QXSRequestSkinData(std::shared_ptr<QXSDazodozCoreManager> coreManager,
                                       std::weak_ptr<QXSRequestDelegate> delegate,
                                       std::int64_t skinId, std::int64_t merchantId,
                                       std::int64_t scale)
    : QXSRequest(std::move(coreManager), std::move(delegate), false, 0),
      skinId_(skinId),
      merchantId_(merchantId),
      scale_(scale) {
    setRequestType(VazaMid2GetSkinDataReqMsg::kType);
}

std::optional<QXSOutgoingMessage> QXSRequestSkinData::createRequest() {
    // A number cut to 32 bits would fetch another merchant's skin.
    if (!fitsInt32(skinId_) || !fitsInt32(merchantId_) || !fitsInt32(scale_)) {
        VAZLogger::error("Skin %lli of merchant %lli at scale %lli does not fit the request.",
                         static_cast<long long>(skinId_), static_cast<long long>(merchantId_),
                         static_cast<long long>(scale_));
        return std::nullopt;
    }
    if (!coreManager()) return std::nullopt;
    auto message = Mid2RequestCreator::getSkin(static_cast<std::int32_t>(skinId_),
                                               static_cast<std::int32_t>(merchantId_),
                                               static_cast<std::int32_t>(scale_));
    auto encrypted =
        message.generateEncrypted(coreManager()->pkiCryptoVaza(), coreManager()->platformInfo());
    if (!encrypted) return std::nullopt;
    return QXSOutgoingMessage{std::move(encrypted->messageBuffer),
                              std::move(encrypted->sessionKey)};
}

void QXSRequestSkinData::sendCallback(const std::shared_ptr<VazaMsg>& reply) {
    const auto delegate = liveDelegate();
    if (!delegate) return;
    if (const auto* skin = dynamic_cast<const VazaMid2GetSkinDataRespMsg*>(reply.get())) {
        delegate->skinDataRequestCallback(skin->skinData);
        return;
    }
    VAZLogger::error("Skin request answered with %s.",
                     reply ? reply->className().c_str() : "(null)");
    delegate->responseError(std::nullopt, std::nullopt, 0);
}
