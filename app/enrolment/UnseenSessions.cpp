/*
 * Keeps the marked rows in one process-wide set and hands a given serial number on to
 * EndedSessions, so a person can be found by either.
 */
#include "UnseenSessions.h"

#include <set>

#include "EndedSessions.h"

namespace {

std::set<std::int64_t>& unseen() {
    static std::set<std::int64_t> rows;
    return rows;
}

}  // namespace

void UnseenSessions::add(std::int64_t userRow, const std::optional<Bytes>& serialNumber) {
    unseen().insert(userRow);
    if (serialNumber) EndedSessions::addUnseen(*serialNumber);
}

bool UnseenSessions::take(std::int64_t userRow, const std::optional<Bytes>& serialNumber) {
    // Taken before the row is looked at, so one call uses up both marks.
    const bool kept = serialNumber && EndedSessions::takeUnseen(*serialNumber);
    return unseen().erase(userRow) > 0 || kept;
}

void UnseenSessions::resetForTesting() {
    unseen().clear();
}
