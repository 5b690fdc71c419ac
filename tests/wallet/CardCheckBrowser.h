#pragma once

#include <optional>
#include <string>

#include "HttpClient.h"

// The browser of the wallet tests: it loads the service's card-check page over the
// deployment's TLS settings, as a person's browser would, and reads the page's way back.
namespace CardCheckBrowser {

// One exchange through the process's HTTP client, waited for on the main loop.
HttpResponse load(const std::string& method, const std::string& url, const std::string& body = {});

// The page text of a reply.
std::string pageOf(const HttpResponse& response);

// The target of the page's link back to the application ("return"), HTML entities
// resolved; none when the page has none.
std::optional<std::string> returnLinkOf(const std::string& page);

// GET the page at `url`, then POST its confirm form (or its cancel form): the way back.
std::optional<std::string> confirmCard(const std::string& url, bool cancel = false);

}  // namespace CardCheckBrowser
