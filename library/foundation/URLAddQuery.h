#pragma once

#include <optional>
#include <string>
#include <string_view>

// URLs are held as their absolute text. A text is a valid URL when it is not empty,
// holds only printable ASCII characters that may stand in a URL (no blank, no
// " < > \ ^ ` { | }), at most one "#", and every "%" begins an escape of two
// hexadecimal digits.
bool isValidURLString(std::string_view text);

// The URL with one query item "key=value" added: before the fragment when there is
// one; after "?" when the URL has no query, directly when its query is empty (it ends
// in "?"), and after "&" otherwise. Key and value are added as they are: the caller
// escapes them. No result when the URL or the result is no valid URL.
std::optional<std::string> URLByAppendingQueryKey(std::string_view url, std::string_view key,
                                                  std::string_view value);
