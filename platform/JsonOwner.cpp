#include "JsonOwner.h"

#include <vector>

namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.';
}

// Walks the tokens of a text cJSON has read as one value. Strings are found by their
// quotes alone, which holds for any text cJSON accepts. Calls `number` with each number's
// text in document order; false when the text holds what cJSON takes more loosely than
// JSON does.
template <typename NumberSink>
bool scanTokens(std::string_view text, NumberSink&& number) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            for (++at;; ++at) {
                if (at >= text.size()) return false;
                const auto byte = static_cast<unsigned char>(text[at]);
                if (byte == '"') break;
                // cJSON copies a control byte into the string, where a NUL cuts it short.
                if (byte < 0x20) return false;
                if (byte != '\\') continue;
                ++at;
                if (at < text.size() && text[at] == 'u' && text.size() - at > 4 &&
                    text.substr(at + 1, 4) == "0000") {
                    return false;
                }
            }
            ++at;
        } else if (static_cast<unsigned char>(c) <= 0x20) {
            // cJSON skips every control byte, NUL included, as white space.
            if (!isJsonSpace(c)) return false;
            ++at;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = at;
            while (at < text.size() && isNumberChar(text[at])) ++at;
            number(text.substr(start, at - start));
        } else {
            ++at;
        }
    }
    return true;
}

// The numbers of `item`, its later siblings and everything within them, in document order.
void collectNumbers(const cJSON* item, std::vector<const cJSON*>& numbers) {
    for (; item != nullptr; item = item->next) {
        if (cJSON_IsNumber(item)) numbers.push_back(item);
        collectNumbers(item->child, numbers);
    }
}

}  // namespace

Json parseJson(std::string_view text) {
    const char* end = nullptr;
    Json root(cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, false));
    if (!root || end == nullptr || end < text.data() || end > text.data() + text.size()) {
        return nullptr;
    }
    const auto used = static_cast<std::size_t>(end - text.data());
    for (std::size_t at = used; at < text.size(); ++at) {
        if (!isJsonSpace(text[at])) return nullptr;
    }
    if (!scanTokens(text.substr(0, used), [](std::string_view) {})) return nullptr;
    return root;
}

std::map<const cJSON*, std::string_view> jsonNumberTexts(const cJSON* root, std::string_view text) {
    std::vector<std::string_view> texts;
    if (!scanTokens(text, [&](std::string_view number) { texts.push_back(number); })) return {};
    std::vector<const cJSON*> numbers;
    collectNumbers(root, numbers);
    if (numbers.size() != texts.size()) return {};
    std::map<const cJSON*, std::string_view> found;
    for (std::size_t i = 0; i < numbers.size(); ++i) found.emplace(numbers[i], texts[i]);
    return found;
}
