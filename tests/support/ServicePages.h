#pragma once

#include <optional>
#include <string>

// The person's browser on the simulated service's pages, through the process's HTTP client
// and the deployment's TLS settings, waited for on the main loop for at most kEventBound.

// The page at `url`, fetched with GET, or with `form` (URL-encoded) POSTed; its text, none
// when no answer came or the exchange failed.
std::optional<std::string> browse(const std::string& url,
                                  const std::optional<std::string>& form = std::nullopt);

// The value of `attribute` in the element `marker` (an id or a name) begins, with "&amp;"
// resolved; empty when there is none.
std::string attributeAfter(const std::string& page, const std::string& marker,
                           const std::string& attribute);

// The card-check page's confirm form posted with what its `address` carries (the query, sent
// to the address without it); the page it answers with, none when the address carries no
// query or no answer came.
std::optional<std::string> confirmCardCheck(const std::string& address);
