#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "VAZLogger.h"

// The one-line descriptions of stored user records: "{name:value, name:value}", texts
// and numbers as they are, byte values (keys, counters' sources, session data) only by
// their length.
namespace RecordDescription {

inline std::string show(std::int64_t value) {
    return std::to_string(value);
}

template <class T>
std::string show(const std::optional<T>& value) {
    if (!value) return "(null)";
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return formatText("<%zu bytes>", value->size());
    } else {
        return std::to_string(*value);
    }
}

inline std::string describe(const std::vector<std::pair<const char*, std::string>>& properties) {
    std::string text = "{";
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (i > 0) text += ", ";
        text += properties[i].first;
        text += ":";
        text += properties[i].second;
    }
    return text + "}";
}

}  // namespace RecordDescription
