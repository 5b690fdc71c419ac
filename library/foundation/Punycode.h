#pragma once

#include <optional>
#include <string>
#include <string_view>

// Punycode (RFC 3492), the encoding of a host name's non-ASCII label as the ASCII text
// after "xn--". Only what reading a host needs: labels are short, and anything the RFC
// calls a failure (a character that is no digit, a number past 32 bits) gives no result.
namespace Punycode {

// The code points `encoded` (the label without "xn--") stands for. No result when it is
// not Punycode.
std::optional<std::u32string> decode(std::string_view encoded);

// The Punycode of `label` (without "xn--"), its digits in lower case. No result when the
// numbers it needs go past 32 bits.
std::optional<std::string> encode(std::u32string_view label);

}  // namespace Punycode
