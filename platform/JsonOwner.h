#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string_view>

// A cJSON tree with one owner, so that every road out of a function frees it.
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The tree of `text`; null when it is no JSON.
inline Json parseJson(std::string_view text) {
    return Json(cJSON_ParseWithLength(text.data(), text.size()));
}
