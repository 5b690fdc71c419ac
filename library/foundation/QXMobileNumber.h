#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QXDomainObject.h"

// A mobile number as the user typed it, Norwegian or with a country prefix.
class QXMobileNumber : public QXDomainObject {
  public:
    // Keeps the text without white space and line ends at either end; a blank
    // inside the number stays.
    explicit QXMobileNumber(std::optional<std::string_view> text);

    // 8 to 20 characters. A number beginning with 4 or 9 is a Norwegian mobile
    // number without prefix; after "0047" or "+47" the rest must be one (the prefix
    // is recorded in isdPrefix); after "+" or "00" (another country) no letter may
    // occur; any other number is accepted.
    bool isValid() override;

    // A text beginning with 4 or 9 must be 8 characters without letters; any other
    // text passes.
    static bool isValidNoMobile(std::string_view text);

    // Strips a leading "0047" or "+47" and checks the rest as a Norwegian mobile
    // number; any other text passes. Does not touch isdPrefix.
    static bool isValidNoIsd(std::string_view text);

    // "<prefix> <number>", the prefix empty when there is none.
    std::string description() const;

    std::optional<std::string> mobileNumber;
    // "0047", "+47" or no prefix, as the last isValid() found it.
    std::optional<std::string> isdPrefix;
};
