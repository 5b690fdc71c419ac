#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace devserver {

// What a person, playing a shop, asks the running service to place.
struct MerchantPlacement {
    // "payment", "identification" or "loadpay".
    std::string type;
    // In øre; none for an identification.
    std::optional<std::int64_t> amount;
    // For another app's request: where the application hands its answer (and a cancel),
    // which the shop registers with the request. Empty for a web page's request.
    std::string returnAddress;
};

// The environment the application runs against, whose web host takes the request.
inline constexpr const char* kMerchantEnvironment = "PROD";

// Whether `address` may be a calling app's return address: "https://", a host, then
// printable ASCII without spaces or a fragment. The application answers no other.
bool isUsableReturnAddress(const std::string& address);

// Places the request with the service that runs on the data folder `data`: reaches it as
// the application does, through the folder's deployment configuration (its connect-to
// mapping and its authority, the server's certificate checked), with the folder's
// merchant secret, and returns the launch link a person opens in the application. None,
// with a message for people in `error`, when the folder or the service cannot be used or
// the service refuses. Drives MainLoop::main() until the answer is in.
std::optional<std::string> placeWithRunningService(const std::filesystem::path& data,
                                                   const MerchantPlacement& placement,
                                                   std::string& error);

}  // namespace devserver
