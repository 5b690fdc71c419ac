#pragma once

#include <string>

#include "HttpServer.h"

namespace devserver {

class IdentificationService;

// The merchant's side of the identification service, as a shop's backend reaches it: it
// places a request for a holder to approve and gets back what the shop's page hands the
// device. A person plays the shop with `devserver --place`.
//
//     POST kPath   Authorization: Bearer <the data folder's merchant secret>
//     type=payment|identification|loadpay [&amount=ØRE] [&channel=web|app]
//         [&returnaddress=HTTPS-ADDRESS]
//
// A payment or load-and-pay names its amount in øre; an identification has none. A
// request for a calling app may name the app's return address (https only), which the
// service then holds: the app's own request must name the same one or none. The
// answer is JSON: {"request": HEX} for a web page (the launch link's payload), or
// {"pse", "e", "m", "op"} for a calling app. The server listens on the loopback address
// only; the bearer secret, a file the data folder (mode 0700) keeps for its own user,
// keeps other users of the machine from placing requests. Any other method is 405, a
// missing or wrong secret 401, and a form with an unknown or bad value 400 with
// {"error": TEXT}.
class MerchantApi {
  public:
    static constexpr const char* kPath = "/merchant/v1/signrequests";
    // The largest amount a request may carry: one million kroner.
    static constexpr std::int64_t kMaxAmount = 100'000'000;

    // `identification` must outlive the API; `secret` is what callers must present.
    MerchantApi(IdentificationService& identification, std::string secret);
    MerchantApi(const MerchantApi&) = delete;
    MerchantApi& operator=(const MerchantApi&) = delete;

    // Thread-safe: the identification service takes its own lock.
    Reply handle(const RecordedRequest& request);

  private:
    IdentificationService& identification_;
    const std::string secret_;
};

}  // namespace devserver
