// Base64 and hexadecimal decoding of outside text (keys from SMS, tokens, QR codes), and
// the ISO 8859-1 text of wire fields. Strict decoders give back exactly what they read.

#include <algorithm>
#include <cctype>
#include <string>

#include "Base64.h"
#include "CommonUtil.h"
#include "FuzzSupport.h"
#include "Hexify.h"
#include "TextEncoding.h"

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Base64: only the canonical form decodes, so it encodes back to the same text.
    if (const auto decoded = dataFromBase64EncodedString(text)) {
        FUZZ_CHECK(base64EncodedString(*decoded) == text);
    }
    const auto roundTrip = dataFromBase64EncodedString(base64EncodedString(bytes));
    FUZZ_CHECK(roundTrip && *roundTrip == Bytes(bytes.begin(), bytes.end()));

    // Hexadecimal, strict: two digits per byte, either case.
    if (const auto decoded = dataByDeHexifying(text)) {
        FUZZ_CHECK(stringByHexifyingData(*decoded) == upper(text));
    }
    FUZZ_CHECK(dataByDeHexifying(stringByHexifyingData(bytes)) ==
               Bytes(bytes.begin(), bytes.end()));
    const std::string cText(text.c_str());  // up to the first NUL, as a C string reads
    FUZZ_CHECK(deHexifyCString(text.c_str()) == dataByDeHexifying(cText));
    FUZZ_CHECK(CommonUtil::unHexify(bytes) == dataByDeHexifying(text));

    // Hexadecimal with blanks between the digits.
    if (const auto decoded = initWithHexString(text)) {
        std::string digits = text;
        std::erase(digits, ' ');
        FUZZ_CHECK(toHexString(*decoded, false) == upper(digits));
    }
    (void)toHexString(bytes, true);

    // The lenient reader of key texts.
    const Bytes lenient = CommonUtil::dataFromHexString(text);
    FUZZ_CHECK(lenient.size() <= text.size() / 2);
    (void)CommonUtil::cleanNonHexCharsFromHexString(text);
    (void)CommonUtil::stringFromData(bytes, true);

    // ISO 8859-1 on the wire: every byte is a character, and back again unchanged.
    const std::string utf8 = textFromLatin1(bytes);
    FUZZ_CHECK(isValidUtf8(utf8));
    FUZZ_CHECK(latin1FromText(utf8) == Bytes(bytes.begin(), bytes.end()));
    if (const auto latin1 = latin1FromText(text)) {
        FUZZ_CHECK(isValidUtf8(text));
        FUZZ_CHECK(textFromLatin1(*latin1) == text);
    }
    return 0;
}
