#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

// Two upper-case hexadecimal digits per byte, high nibble first, no separators.
std::string stringByHexifyingData(ByteView data);

// The bytes of a hexadecimal text (either case). Outside input is decoded strictly:
// an odd length or any character that is no hexadecimal digit gives no result.
// The empty text gives empty data.
std::optional<Bytes> dataByDeHexifying(std::string_view text);
std::optional<Bytes> deHexifyCString(const char* text);

// The value of one hexadecimal digit, or no result.
std::optional<std::uint8_t> hexDigitValue(char c);
