#pragma once

#include "HttpServer.h"

namespace devserver {

class AccountOperations;

// The service's card-check web page, as a bank's check of a payment card would look to
// the holder in the browser. The application opens it with the card hash, the holder's
// service id and its own return address ("card", "dazodozid", "url"); the page asks the
// holder to confirm (or cancel), checks the card, and offers the way back: the return
// address with "error" added when the check failed or was cancelled. Only a return
// address of the application's card-check link is taken. Not thread-safe: the caller
// serialises.
class CardCheckPage {
  public:
    static constexpr const char* kPath = "/minside-api/public/v1/verifycard/";
    // The one return address the page sends people back to (then a query).
    static constexpr const char* kReturnPrefix = "ridizavodurirav://verifycard3d";
    // The page's links and buttons.
    static constexpr const char* kConfirmTitle = "Bekreft kortet";
    static constexpr const char* kCancelTitle = "Avbryt";
    static constexpr const char* kReturnTitle = "Tilbake til Dazodoz Roduvov";

    // `accounts` must outlive the page.
    explicit CardCheckPage(AccountOperations& accounts) : accounts_(accounts) {}

    // GET shows the card and the two choices; POST (the form, or "cancel=1") checks or
    // cancels and shows the way back. A request without a valid return address gets 400.
    Reply handle(const RecordedRequest& request);

  private:
    AccountOperations& accounts_;
};

}  // namespace devserver
