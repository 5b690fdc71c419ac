#include "UnseenSessions.h"

#include <set>

namespace {

std::set<std::int64_t>& unseen() {
    static std::set<std::int64_t> rows;
    return rows;
}

}  // namespace

void UnseenSessions::add(std::int64_t userRow) {
    unseen().insert(userRow);
}

bool UnseenSessions::take(std::int64_t userRow) {
    return unseen().erase(userRow) > 0;
}

void UnseenSessions::resetForTesting() {
    unseen().clear();
}
