/*
 * Splits the lines of two text files into fields and gathers the leading ones into sets, so
 * repeated entries collapse; nothing is cached between calls.
 */
#include "EnrolmentRules.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace devserver {

namespace {

// The blank-separated fields of each line of `file` that is neither blank nor a comment.
std::vector<std::vector<std::string>> entriesOf(const std::filesystem::path& file) {
    std::vector<std::vector<std::string>> entries;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> entry;
        for (std::string field; fields >> field;) entry.push_back(field);
        // The empty test must come first, since front() needs an element; an indented "#" also
        // counts.
        if (entry.empty() || entry.front().front() == '#') continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

EnrolmentRules EnrolmentRules::read(const std::filesystem::path& folder) {
    EnrolmentRules rules;
    for (const auto& entry : entriesOf(folder / kRefusedPairsFile)) {
        // Further fields are ignored, so a note may follow the pair.
        if (entry.size() >= 2) rules.refusedPairs.emplace(entry[0], entry[1]);
    }
    // entry[0] exists because entriesOf drops empty entries.
    for (const auto& entry : entriesOf(folder / kPinHoldersFile)) rules.pinHolders.insert(entry[0]);
    return rules;
}

}  // namespace devserver
