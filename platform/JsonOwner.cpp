#include "JsonOwner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// cJSON's own nesting bound: deeper text is refused either way, and the walk below stays
// within the stack.
constexpr int kMaxDepth = 1000;

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Walks a text by JSON's grammar, refusing all that it refuses, and more that cJSON
// would read short or wrongly: a NUL in a string (cJSON's strings end at one) and a
// surrogate escape without its partner. Hands each number's text, in document order, to
// the sink.
template <typename NumberSink>
class StrictWalk {
  public:
    StrictWalk(std::string_view text, NumberSink& number) : text_(text), number_(number) {}

    // True when the whole text is one value with nothing but white space around it; a
    // leading byte-order mark is allowed, as cJSON skips it.
    bool document() {
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        skipSpace();
        if (!value(0)) return false;
        skipSpace();
        return at_ == text_.size();
    }

  private:
    bool more() const { return at_ < text_.size(); }
    char peek() const { return text_[at_]; }

    void skipSpace() {
        while (more() && isJsonSpace(peek())) ++at_;
    }

    bool value(int depth) {
        if (!more()) return false;
        switch (peek()) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"':
                return string();
            case 't':
                return word("true");
            case 'f':
                return word("false");
            case 'n':
                return word("null");
            default:
                return number();
        }
    }

    bool word(std::string_view expected) {
        if (text_.substr(at_, expected.size()) != expected) return false;
        at_ += expected.size();
        return true;
    }

    bool object(int depth) {
        if (depth > kMaxDepth) return false;
        ++at_;
        skipSpace();
        if (more() && peek() == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!more() || peek() != '"' || !string()) return false;
            skipSpace();
            if (!more() || peek() != ':') return false;
            ++at_;
            skipSpace();
            if (!value(depth)) return false;
            skipSpace();
            if (!more()) return false;
            if (peek() == '}') {
                ++at_;
                return true;
            }
            if (peek() != ',') return false;
            ++at_;
        }
    }

    bool array(int depth) {
        if (depth > kMaxDepth) return false;
        ++at_;
        skipSpace();
        if (more() && peek() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!value(depth)) return false;
            skipSpace();
            if (!more()) return false;
            if (peek() == ']') {
                ++at_;
                return true;
            }
            if (peek() != ',') return false;
            ++at_;
        }
    }

    // Four hexadecimal digits after "\u"; -1 when they are not.
    int codeUnit() {
        if (text_.size() - at_ < 4) return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(text_[at_ + i]);
            if (digit < 0) return -1;
            unit = unit * 16 + digit;
        }
        at_ += 4;
        return unit;
    }

    bool escape() {
        if (!more()) return false;
        const char c = text_[at_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        const int unit = codeUnit();
        if (unit <= 0) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit < 0xD800 || unit > 0xDBFF) return true;
        if (text_.substr(at_, 2) != "\\u") return false;
        at_ += 2;
        const int low = codeUnit();
        return low >= 0xDC00 && low <= 0xDFFF;
    }

    // One UTF-8 character whose first byte is at least 0x80: no overlong form, no
    // surrogate, nothing past U+10FFFF.
    bool utf8() {
        const auto lead = static_cast<unsigned char>(text_[at_++]);
        int follow = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        for (int i = 0; i < follow; ++i, ++at_) {
            if (!more()) return false;
            const auto byte = static_cast<unsigned char>(peek());
            if (byte < low || byte > high) return false;
            low = 0x80;
            high = 0xBF;
        }
        return true;
    }

    bool string() {
        ++at_;
        while (more()) {
            const auto byte = static_cast<unsigned char>(peek());
            if (byte == '"') {
                ++at_;
                return true;
            }
            if (byte < 0x20) return false;
            if (byte == '\\') {
                ++at_;
                if (!escape()) return false;
            } else if (byte >= 0x80) {
                if (!utf8()) return false;
            } else {
                ++at_;
            }
        }
        return false;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        const std::size_t start = at_;
        if (more() && peek() == '-') ++at_;
        if (!more() || !isDigit(peek())) return false;
        if (peek() == '0') {
            ++at_;
        } else {
            while (more() && isDigit(peek())) ++at_;
        }
        if (more() && peek() == '.') {
            ++at_;
            if (!more() || !isDigit(peek())) return false;
            while (more() && isDigit(peek())) ++at_;
        }
        if (more() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            if (more() && (peek() == '+' || peek() == '-')) ++at_;
            if (!more() || !isDigit(peek())) return false;
            while (more() && isDigit(peek())) ++at_;
        }
        number_(text_.substr(start, at_ - start));
        return true;
    }

    const std::string_view text_;
    NumberSink& number_;
    std::size_t at_ = 0;
};

template <typename NumberSink>
bool isStrictJson(std::string_view text, NumberSink&& number) {
    StrictWalk<std::remove_reference_t<NumberSink>> walk(text, number);
    return walk.document();
}

// Whether `item`, its later siblings and everything within them read the same in any
// reader: no object names a member twice (one reader takes the first, another the last)
// and, where `numbers` asks, no number lies beyond a double (cJSON reads it as infinity,
// which no whole number holds).
bool readsOneWay(const cJSON* item, JsonNumbers numbers) {
    for (; item != nullptr; item = item->next) {
        if (numbers == JsonNumbers::WithinDouble && cJSON_IsNumber(item) &&
            !std::isfinite(item->valuedouble)) {
            return false;
        }
        if (cJSON_IsObject(item)) {
            std::vector<std::string_view> names;
            for (const cJSON* member = item->child; member != nullptr; member = member->next) {
                names.emplace_back(member->string);
            }
            std::sort(names.begin(), names.end());
            if (std::adjacent_find(names.begin(), names.end()) != names.end()) return false;
        }
        if (!readsOneWay(item->child, numbers)) return false;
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

Json parseJson(std::string_view text, JsonNumbers numbers) {
    // The strict walk has read the whole text: one value, then white space alone.
    if (!isStrictJson(text, [](std::string_view) {})) return nullptr;
    const char* end = nullptr;
    Json root(cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, false));
    if (!root || end == nullptr || end < text.data() || end > text.data() + text.size()) {
        return nullptr;
    }
    if (!readsOneWay(root.get(), numbers)) return nullptr;
    return root;
}

std::map<const cJSON*, std::string_view> jsonNumberTexts(const cJSON* root, std::string_view text) {
    std::vector<std::string_view> texts;
    if (!isStrictJson(text, [&](std::string_view number) { texts.push_back(number); })) return {};
    std::vector<const cJSON*> numbers;
    collectNumbers(root, numbers);
    if (numbers.size() != texts.size()) return {};
    std::map<const cJSON*, std::string_view> found;
    for (std::size_t i = 0; i < numbers.size(); ++i) found.emplace(numbers[i], texts[i]);
    return found;
}
