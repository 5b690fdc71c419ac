#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HttpServer.h"
#include "SignedOperations.h"

namespace devserver {

// An entry to the self-service pages the service let in.
struct SelfServiceEntry {
    // "mobileIdSignature" for a device's signed entry, "accessToken" for a token entry.
    std::string method;
    std::string nationalId;
    std::string client;
    std::string functions;
    // As the device gave them, decoded from the entry address.
    std::string completeUrl;
    std::string mobilePhone;
};

// The self-service API as the device and its web view meet it, under "/selfservice-api" on
// the API host:
// - POST "/ssnauthentication" with the JSON {"socialSecurityNumber": "<11 digits>"} trades a
//   national identity number for a short-lived access token ({"accessToken", "expiresIn"}),
//   or answers {"message", "code", "details"} with HTTP 400.
// - GET "/initialization/mobileid" is the entry the web view opens. Its query names the
//   client, the functions, the complete address, "authenticationMethods=BANKID", and either
//   a device's signed message over a fresh challenge ("mobileIdSignature", upper-case hex,
//   an identification with the placeholder PIN over "SelfService", checked by
//   SignedOperations like any signed operation) or an access token, good once. A valid
//   entry gets the self-service page (HTML, 200), anything else an error page (403 or 400).
// Query values are percent-decoded, "+" as a blank, as web servers read queries. Not
// thread-safe: the caller serialises.
class SelfServiceApi {
  public:
    static constexpr const char* kTokenPath = "/selfservice-api/ssnauthentication";
    static constexpr const char* kEntryPath = "/selfservice-api/initialization/mobileid";
    static constexpr std::chrono::seconds kTokenLifetime{600};
    // What the way back says when the mobile-number page was entered without a number.
    static constexpr const char* kNumberNotChangedText = "Mobilnummeret ble ikke endret.";

    // `operations` must outlive the API.
    explicit SelfServiceApi(SignedOperations& operations) : operations_(operations) {}

    Reply tokenExchange(const RecordedRequest& request);
    Reply entry(const RecordedRequest& request);

    // Every entry let in so far, in order.
    const std::vector<SelfServiceEntry>& entries() const { return entries_; }

  private:
    struct AccessToken {
        std::string nationalId;
        std::chrono::steady_clock::time_point expires;
    };

    SignedOperations& operations_;
    std::map<std::string, AccessToken> tokens_;
    std::vector<SelfServiceEntry> entries_;
};

// The values of a URL query, percent-decoded with "+" as a blank; none when an escape is
// malformed or a name comes twice.
std::optional<std::map<std::string, std::string>> decodeQuery(const std::string& query);

}  // namespace devserver
