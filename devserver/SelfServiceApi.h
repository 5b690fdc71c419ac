#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HttpServer.h"
#include "ServiceStore.h"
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
// - The page of "change-mobile-id-pin" is the maker's PIN page: a form that takes a new
//   PIN twice and POSTs it to "/mobileid/pin" with a ticket good for that holder for
//   kTokenLifetime. A saved PIN replaces the holder's and unblocks it; the page then offers
//   the way back to the complete address. Leaving the form unsaved ("Avbryt") goes back
//   with "error" added, so the application does not say the PIN changed.
// - The page of "change-or-insert-customer-mobile-number" for an enrolled holder is the
//   maker's mobile-number page: it shows the number the service holds and a form that
//   takes a new one (eight digits, blanks allowed) and POSTs it to "/mobileid/mobilenumber"
//   with a ticket good for that holder and that page only. A saved number replaces the
//   holder's, and the service's texts go to it from then on; the page then offers the way
//   back. Leaving the form unsaved goes back with "error", as the PIN page does. For a
//   holder the service has not enrolled, the page shows the number given with the entry.
// Query values are percent-decoded, "+" as a blank, as web servers read queries. Not
// thread-safe: the caller serialises.
class SelfServiceApi {
  public:
    static constexpr const char* kTokenPath = "/selfservice-api/ssnauthentication";
    static constexpr const char* kEntryPath = "/selfservice-api/initialization/mobileid";
    static constexpr const char* kPinPath = "/selfservice-api/mobileid/pin";
    static constexpr const char* kMobileNumberPath = "/selfservice-api/mobileid/mobilenumber";
    static constexpr std::chrono::seconds kTokenLifetime{600};
    // What the way back says when the mobile-number page is left unsaved, or was entered
    // without a number for a holder it cannot change.
    static constexpr const char* kNumberNotChangedText = "Mobilnummeret ble ikke endret.";
    // What the way back says when the PIN page is left unsaved.
    static constexpr const char* kPinNotChangedText = "PIN-koden ble ikke endret.";

    // `operations` and `store` must outlive the API.
    SelfServiceApi(SignedOperations& operations, ServiceStore& store)
        : operations_(operations), store_(store) {}

    Reply tokenExchange(const RecordedRequest& request);
    Reply entry(const RecordedRequest& request);
    // The PIN page's form: saves the new PIN of the ticket's holder.
    Reply newPin(const RecordedRequest& request);
    // The mobile-number page's form: saves the new number of the ticket's holder.
    Reply newMobileNumber(const RecordedRequest& request);

    // Every entry let in so far, in order.
    const std::vector<SelfServiceEntry>& entries() const { return entries_; }

  private:
    struct AccessToken {
        std::string nationalId;
        std::chrono::steady_clock::time_point expires;
    };

    // What a page's form is good for: one holder, one page ("functions"), a while.
    struct PageTicket {
        std::string nationalId;
        std::string completeUrl;
        std::string functions;
        std::chrono::steady_clock::time_point expires;
    };

    // A new ticket for `holder`'s form, expired ones dropped.
    std::string issueTicket(const PageTicket& holder);
    // The ticket the form `request` carries, good for `functions`; none when it is unknown,
    // expired or for another page.
    std::optional<std::pair<std::string, PageTicket>> formTicket(
        const std::map<std::string, std::string>& values, const std::string& functions) const;
    // The PIN form for `ticket`, with `problem` above it when not empty.
    Reply pinForm(const std::string& ticket, const PageTicket& holder, const std::string& name,
                  const std::string& problem) const;
    // The mobile-number form for `ticket`: the number held, a field with `typed` in it,
    // and `problem` above them when not empty.
    Reply mobileNumberForm(const std::string& ticket, const PageTicket& holder,
                           const EnrolledUser& user, const std::string& typed,
                           const std::string& problem) const;

    SignedOperations& operations_;
    ServiceStore& store_;
    std::map<std::string, AccessToken> tokens_;
    std::map<std::string, PageTicket> tickets_;
    std::vector<SelfServiceEntry> entries_;
};

// The values of a URL query, percent-decoded with "+" as a blank; none when an escape is
// malformed or a name comes twice.
std::optional<std::map<std::string, std::string>> decodeQuery(const std::string& query);

}  // namespace devserver
