#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace devserver {

// How the service treats particular holders at enrolment, as the maker's service would:
// pairs of national identity number and mobile number it refuses (the number is not the
// holder's), and holders who keep the PIN they already have. A person lists them in two
// text files of the data folder, one entry a line; blank lines and lines starting with
// "#" are skipped:
//
//     refused-pairs.txt    NATIONAL_ID MOBILE_NUMBER
//     pin-holders.txt      NATIONAL_ID
//
// A missing file lists nobody.
struct EnrolmentRules {
    static constexpr const char* kRefusedPairsFile = "refused-pairs.txt";
    static constexpr const char* kPinHoldersFile = "pin-holders.txt";

    // Both files of `folder`; an unreadable file lists nobody, a line with too few fields
    // is skipped.
    static EnrolmentRules read(const std::filesystem::path& folder);

    bool refuses(const std::string& nationalId, const std::string& mobileNumber) const {
        return refusedPairs.count({nationalId, mobileNumber}) > 0;
    }
    bool keepsPin(const std::string& nationalId) const { return pinHolders.count(nationalId) > 0; }

    std::set<std::pair<std::string, std::string>> refusedPairs;
    std::set<std::string> pinHolders;
};

}  // namespace devserver
