#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

// The sequence and request counters of the user in the users store `store`, as another
// connection reads them from the file (write-ahead log included); {-1, -1} when they
// cannot be read.
std::pair<std::int64_t, std::int64_t> storedCounters(const std::filesystem::path& store);
