/*
 * Keeps a per-request tally in one map shared by the process.
 */
#include "RequestNews.h"

#include <map>

namespace {

std::map<std::string, std::uint64_t>& counts() {
    static std::map<std::string, std::uint64_t> heard;
    return heard;
}

}  // namespace

void RequestNews::heard(const std::string& requestId) {
    // Empty ids are ignored. A new id starts at 0, so its first mention makes 1.
    if (!requestId.empty()) ++counts()[requestId];
}

std::uint64_t RequestNews::count(const std::string& requestId) {
    const auto found = counts().find(requestId);
    return found == counts().end() ? 0 : found->second;
}

void RequestNews::resetForTesting() {
    counts().clear();
}
