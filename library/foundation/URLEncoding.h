#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TextEncoding.h"

// Percent-escapes a text for use as one URL component, in the given encoding: every
// character but the unreserved ones (letters, digits, "-", ".", "_", "~") becomes
// %XX per byte, the reserved characters ! * ' " ( ) ; : @ & = + $ , / ? % # [ ] and
// the blank included. No result when the text cannot be put in that encoding.
std::optional<std::string> urlEncodeUsingEncoding(std::string_view text, StringEncoding encoding);
