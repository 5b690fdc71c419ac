#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A merchant the holder deals with, and its state with the service.
class QXSMerchantInfo {
  public:
    static QXSMerchantInfo merchantInfoWithName(std::optional<std::string> name,
                                                std::optional<std::string> details,
                                                std::int32_t status);

    // The text key of the state, for the screens to localise: "lbl_active" for 0,
    // "lbl_blocked" for 1, "lbl_inactive" for 2; no key for any other state.
    std::optional<std::string> stateAsString() const;

    std::optional<std::string> name;
    std::optional<std::string> details;
    std::int32_t status = 0;
};
