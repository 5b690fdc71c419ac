#pragma once

#include <cjson/cJSON.h>

#include <map>
#include <memory>
#include <string_view>

// A cJSON tree with one owner, so that every road out of a function frees it.
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The tree of `text` when the whole text is one JSON value, with nothing after it but white
// space; null otherwise. Everything JSON's grammar refuses is refused: bad escapes, numbers
// such as 01, 1. or -.5, control characters in strings, bytes that are not UTF-8, anything
// but JSON's white space between tokens. So is what cJSON would read short: a NUL in a key
// or string (escaped as \u0000 or as the byte) and a surrogate escape without its partner.
// So is what other readers may read otherwise: an object that names a member twice, and,
// unless `numbers` says AsWritten, a number beyond a double (1e400).
// Every reader of files, replies and lines from outside takes its JSON here.
enum class JsonNumbers {
    WithinDouble,
    // Numbers beyond a double are taken too (cJSON reads them as infinity), for a reader
    // that judges each number by its written text (jsonNumberTexts).
    AsWritten,
};
Json parseJson(std::string_view text, JsonNumbers numbers = JsonNumbers::WithinDouble);

// Each number of `root`, a tree that parseJson made of `text`, with the number as it is
// written there, for readers that must keep what a double cannot hold (64-bit whole
// numbers). The views borrow `text`; the keys borrow the tree. Empty when the tree is not
// `text`'s.
std::map<const cJSON*, std::string_view> jsonNumberTexts(const cJSON* root, std::string_view text);
