#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

// Standard base64 (RFC 4648 alphabet) with "=" padding and no line breaks.
std::string base64EncodedString(ByteView data);

// Decodes canonical padded base64. Outside input is decoded strictly: a length that
// is not a multiple of four, a character outside the alphabet (white space included),
// misplaced padding or non-zero padding bits give no result. The empty text gives
// empty data.
std::optional<Bytes> dataFromBase64EncodedString(std::string_view text);

// Bytes from hexadecimal text that may hold blanks between the digits. No result for
// a text that is empty or of odd length once the blanks are gone, or that holds a
// character which is no hexadecimal digit.
std::optional<Bytes> initWithHexString(std::string_view text);

// Upper-case hexadecimal, two digits per byte; with `spaced`, a blank between bytes.
std::string toHexString(ByteView data, bool spaced);

// Whether `c` is a hexadecimal digit.
bool isValidChar(char c);
