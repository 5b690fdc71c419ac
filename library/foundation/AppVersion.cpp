#include "AppVersion.h"

#include <array>
#include <limits>

#include "VAZLogger.h"

namespace {

// Like the platform's integer reading of a text: optional blanks and sign, then the
// leading digits; saturates instead of overflowing.
std::int32_t leadingInteger(std::string_view part) {
    std::size_t i = 0;
    while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    std::int64_t value = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        value = value * 10 + (part[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) {
            return negative ? std::numeric_limits<std::int32_t>::min()
                            : std::numeric_limits<std::int32_t>::max();
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

void AppVersion::parseString(std::string_view text) {
    const std::array<std::int32_t*, 4> targets{&majorVersion, &minorVersion, &patchNumber,
                                               &revision};
    std::size_t start = 0;
    for (std::int32_t* target : targets) {
        const std::size_t dot = text.find('.', start);
        *target =
            leadingInteger(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
}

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
