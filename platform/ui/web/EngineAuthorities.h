#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// Makes the web engine trust the deployment's extra authorities beside the system's, for
// TLS servers, from its first connection on.
//
// The engine checks certificates with the NSS library the process shares with it. This
// starts NSS first, without the user's certificate database, so that the engine trusts
// the system's authorities (which it loads itself) and the deployment's only. Each
// authority becomes a certificate that lives in memory for the rest of the process (never
// in a database on disk, so no other program comes to trust it), marked as an authority
// for TLS servers only. Nothing else changes: the engine still verifies every chain, its
// host names, dates and purposes, and refuses what does not verify.
class EngineAuthorities {
  public:
    // `authorities`: DER certificates (none: the system's alone). Once, before the engine
    // starts. False, with `why` set, when NSS could not be started or an authority could
    // not be trusted; those before it stay trusted.
    static bool trust(const std::vector<std::vector<std::uint8_t>>& authorities, std::string& why);
};

}  // namespace ui
