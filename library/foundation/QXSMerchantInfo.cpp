#include "QXSMerchantInfo.h"

QXSMerchantInfo QXSMerchantInfo::merchantInfoWithName(std::optional<std::string> name,
                                                      std::optional<std::string> details,
                                                      std::int32_t status) {
    QXSMerchantInfo info;
    info.name = std::move(name);
    info.details = std::move(details);
    info.status = status;
    return info;
}

std::optional<std::string> QXSMerchantInfo::stateAsString() const {
    switch (status) {
        case 0:
            return "lbl_active";
        case 1:
            return "lbl_blocked";
        case 2:
            return "lbl_inactive";
        default:
            return std::nullopt;
    }
}
