#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

// Texts are UTF-8 in memory and ISO 8859-1 (one byte per character) on the wire.

// The ISO 8859-1 bytes of a UTF-8 text; no result when the text is not valid UTF-8
// or holds a character beyond U+00FF (the conversion is never lossy).
std::optional<Bytes> latin1FromText(std::string_view text);

// The UTF-8 text of ISO 8859-1 bytes; every byte is a character, so this cannot fail.
std::string textFromLatin1(ByteView bytes);

// `text` with each %XX escape read as the ISO 8859-1 character of that byte; "+" and a "%"
// that begins no escape stay as they are.
std::string percentDecodedLatin1(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);

// The character encodings a caller may ask for when text becomes bytes.
enum class StringEncoding { UTF8, ISOLatin1 };
