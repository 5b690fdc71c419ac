#include "Localization.h"

#include <cjson/cJSON.h>

#include <memory>

#include "JsonOwner.h"
#include "Resources.h"

namespace ui {

std::string Localization::localizedString(const std::string& key, const std::string& value,
                                          const std::string& table) {
    const std::string fallback = value.empty() ? key : value;
    const auto text = Resources::text(table.empty() ? "Localizable" : table, "json");
    if (!text) return fallback;
    const Json root = parseJson(*text);
    const cJSON* entry = cJSON_GetObjectItemCaseSensitive(root.get(), key.c_str());
    if (!cJSON_IsString(entry) || !entry->valuestring) return fallback;
    return entry->valuestring;
}

}  // namespace ui
