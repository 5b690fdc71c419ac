/*
 * Splits dotted version text into four numbers, orders versions by them and prints them back,
 * always with four parts.
 */
#include "AppVersion.h"

#include <array>

#include "AsciiText.h"
#include "VAZLogger.h"

// Parts missing from the text keep their present values: "2.10" sets major 2 and minor 10 and
// leaves patch and revision alone.
void AppVersion::parseString(std::string_view text) {
    const std::array<std::int32_t*, 4> targets{&majorVersion, &minorVersion, &patchNumber,
                                               &revision};
    std::size_t start = 0;
    for (std::int32_t* target : targets) {
        const std::size_t dot = text.find('.', start);
        *target = AsciiText::leadingInteger<std::int32_t>(
            text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
}

// The first differing part decides, compared as a number, so 1.10.0 is greater than 1.9.3.
int AppVersion::compare(const AppVersion& other) const {
    const std::array<std::int32_t, 4> mine{majorVersion, minorVersion, patchNumber, revision};
    const std::array<std::int32_t, 4> theirs{other.majorVersion, other.minorVersion,
                                             other.patchNumber, other.revision};
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i] != theirs[i]) return mine[i] > theirs[i] ? 1 : -1;
    }
    return 0;
}

std::string AppVersion::description() const {
    return formatText("%i.%i.%i.%i", majorVersion, minorVersion, patchNumber, revision);
}
