#pragma once

#include <string>
#include <vector>

#include "HttpServer.h"

namespace devserver {

// The pages of the maker's public web site that the application opens in its own web
// views: the page about the mobile version (the home screen's "Les mer om Dazodoz ID") and
// the customer agreement of enrolment. Fixed texts, the same for every environment.
class WebSitePages {
  public:
    static constexpr const char* kMobileVersionPath =
        "/bruker/dazodoz-id/dazodoz-id-mobil/mobilversjon";
    static constexpr const char* kAgreementPath = "/mobil/terms/";

    // Serves both pages on each of `webSiteHosts` (the environments' "www." hosts).
    static void serve(HttpServer& server, const std::vector<std::string>& webSiteHosts);
};

}  // namespace devserver
