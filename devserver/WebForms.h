#pragma once

#include <map>
#include <string>
#include <string_view>

namespace devserver {

// What the service's web pages share: reading a query or form body, and writing text into
// HTML.

// Percent escapes resolved as UTF-8 bytes; `plusIsSpace` for form bodies, where "+" stands
// for a space.
std::string percentDecoded(std::string_view text, bool plusIsSpace);

// Every byte but the unreserved characters (letters, digits, "-", "_", ".", "~") as a
// percent escape: a value that reaches the reader whole after it resolves escapes once.
std::string percentEncoded(std::string_view text);

// "a=1&b=2" as name and decoded value; the first "=" of each item splits it, and an item
// without one is skipped.
std::map<std::string, std::string> formValues(std::string_view text, bool plusIsSpace);

// The value of `name`, empty when there is none.
std::string valueOf(const std::map<std::string, std::string>& values, const std::string& name);

// For text and attribute values alike.
std::string htmlEscaped(const std::string& text);

}  // namespace devserver
