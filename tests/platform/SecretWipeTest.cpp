#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "SecretWipe.h"

namespace {

bool allZero(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// The memory a secret lived in holds zeros afterwards, its spare capacity included; the
// buffers keep their allocation, so the bytes can be looked at here.
TEST(SecretWipe, OverwritesWhatTheBufferOwnsAndEmptiesIt) {
    std::vector<std::uint8_t> key(24, 0xA5);
    key.resize(8);  // the 16 bytes past the size still hold key bytes
    const std::uint8_t* keyBytes = key.data();
    const std::size_t keyCapacity = key.capacity();
    std::string pin = "4821 and a text too long for the short-string buffer";
    const char* pinBytes = pin.data();
    const std::size_t pinLength = pin.size();
    std::array<std::uint8_t, 8> block;
    block.fill(0x5A);
    std::optional<std::vector<std::uint8_t>> token = std::vector<std::uint8_t>(16, 0x77);

    wipeSecret(key);
    wipeSecret(pin);
    wipeSecret(token);
    EXPECT_TRUE(key.empty());
    EXPECT_EQ(key.data(), keyBytes);
    EXPECT_TRUE(allZero(keyBytes, keyCapacity));
    EXPECT_TRUE(pin.empty());
    EXPECT_EQ(pin.data(), pinBytes);
    EXPECT_TRUE(std::all_of(pinBytes, pinBytes + pinLength, [](char c) { return c == 0; }));
    EXPECT_FALSE(token.has_value());

    {
        WipeOnExit wipe(block);
        EXPECT_EQ(block[0], 0x5A);
    }
    EXPECT_TRUE(allZero(block.data(), block.size()));
}

TEST(SecretWipe, WipesWhenTheScopeEndsEarly) {
    std::vector<std::uint8_t> key(24, 0xA5);
    std::string pin = "4821";
    const auto leaveEarly = [&]() -> bool {
        WipeOnExit wipe(key, pin);
        if (key.size() == 24) return false;
        return true;
    };
    EXPECT_FALSE(leaveEarly());
    EXPECT_TRUE(key.empty());
    EXPECT_TRUE(pin.empty());
}

static_assert(!std::is_copy_constructible_v<SecretText> && !std::is_copy_assignable_v<SecretText>,
              "a secret text travels by reference or is moved, never copied unseen");
static_assert(std::is_nothrow_move_constructible_v<SecretText>);

namespace {

// Whether `count` bytes from `bytes` hold `text` anywhere.
bool holds(const unsigned char* bytes, std::size_t count, std::string_view text) {
    return std::search(bytes, bytes + count, text.begin(), text.end(),
                       [](unsigned char byte, char c) {
                           return byte == static_cast<unsigned char>(c);
                       }) != bytes + count;
}

}  // namespace

// A secret text leaves nothing of itself behind where it was: neither where it was moved
// from (a short text lives inside the object, and a plain move would leave it there), nor
// where it ends, nor in the buffer it is wiped in.
TEST(SecretWipe, ASecretTextWipesWhereItWasMovedFromWhereItEndsAndWhenAsked) {
    alignas(SecretText) unsigned char storage[sizeof(SecretText)];
    auto* held = new (storage) SecretText(std::string_view("4821"));
    ASSERT_TRUE(holds(storage, sizeof storage, "4821"));
    SecretText moved = std::move(*held);
    EXPECT_EQ(moved, "4821");
    EXPECT_TRUE(held->empty());
    EXPECT_FALSE(holds(storage, sizeof storage, "4821"));
    held->~SecretText();

    auto* ending = new (storage) SecretText(std::string_view("7429"));
    ASSERT_TRUE(holds(storage, sizeof storage, "7429"));
    ending->~SecretText();
    EXPECT_FALSE(holds(storage, sizeof storage, "7429"));

    SecretText assigned(std::string_view("1111"));
    assigned = std::move(moved);
    EXPECT_EQ(assigned, "4821");
    EXPECT_TRUE(moved.empty());

    // A long text lives on the heap; wiped, its buffer stays with it and holds zeros.
    SecretText key(std::string_view("A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718"));
    const char* bytes = key.c_str();
    const std::size_t length = key.size();
    key.wipe();
    EXPECT_TRUE(key.empty());
    EXPECT_EQ(key.c_str(), bytes);
    EXPECT_TRUE(std::all_of(bytes, bytes + length, [](char c) { return c == 0; }));
}

static_assert(!std::is_copy_constructible_v<SecretBytes> && !std::is_copy_assignable_v<SecretBytes>,
              "secret bytes travel by reference or are moved, never copied unseen");

// Secret bytes keep their buffer when wiped and leave it holding zeros; moved, they take
// the buffer along and leave none behind; taken from a buffer, they leave it empty.
TEST(SecretWipe, SecretBytesWipeTheirBufferAndTakeOthersWhole) {
    std::vector<std::uint8_t> handed(24, 0xA5);
    const std::uint8_t* handedBytes = handed.data();
    SecretBytes key(std::move(handed));
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(key.view().data(), handedBytes) << "taken without a copy";

    SecretBytes moved = std::move(key);
    EXPECT_TRUE(key.empty());
    EXPECT_EQ(moved.view().data(), handedBytes);
    const std::size_t length = moved.size();
    moved.wipe();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.bytes().data(), handedBytes);
    EXPECT_TRUE(allZero(handedBytes, length));
}

namespace {

// The `size` bytes from `at` all hold zero.
bool zeroed(const char* at, std::size_t size) {
    return std::all_of(at, at + size, [](char c) { return c == 0; });
}

// Whether the object's own bytes hold any three characters of `text` in a row.
bool holdsPieceOf(const SecretText& object, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&object);
    for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
        if (holds(bytes, sizeof object, text.substr(i, 3))) return true;
    }
    return false;
}

constexpr std::string_view kLongText = "A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718";

}  // namespace

// Every byte a moved text occupied holds zero afterwards, unless it now holds the text in
// its new owner: a short text lives inside the object, where a plain move leaves all but
// its first character, and a long one's buffer goes to the new owner whole. A move
// assignment also wipes what the assigned-to text held, where the shorter new text does
// not cover it.
TEST(SecretWipe, EveryByteAMovedTextOccupiedHoldsZero) {
    {
        SCOPED_TRACE("a short text moved into a new one");
        SecretText from(std::string_view("4821"));
        const char* was = from.c_str();
        ASSERT_TRUE(holdsPieceOf(from, "4821")) << "not a short text";
        SecretText to(std::move(from));
        EXPECT_EQ(to, "4821");
        EXPECT_TRUE(zeroed(was, 4));
    }
    {
        SCOPED_TRACE("a long text moved into a new one");
        SecretText from(kLongText);
        const char* was = from.c_str();
        SecretText to(std::move(from));
        EXPECT_EQ(to.c_str(), was) << "the buffer was copied, not moved";
        EXPECT_FALSE(holdsPieceOf(from, kLongText));
    }
    {
        SCOPED_TRACE("a short text assigned over a longer short one");
        SecretText to(std::string_view("742913"));
        const char* old = to.c_str();
        SecretText from(std::string_view("48"));
        const char* was = from.c_str();
        to = std::move(from);
        EXPECT_EQ(to, "48");
        EXPECT_TRUE(zeroed(was, 2));
        EXPECT_TRUE(zeroed(old + 3, 3)) << "the rest of the text assigned over";
    }
    {
        SCOPED_TRACE("a short text assigned over a long one, whose buffer it takes");
        SecretText to(kLongText);
        const char* old = to.c_str();
        SecretText from(std::string_view("48"));
        const char* was = from.c_str();
        to = std::move(from);
        EXPECT_EQ(to, "48");
        ASSERT_EQ(to.c_str(), old) << "the buffer of the text assigned over went";
        EXPECT_TRUE(zeroed(was, 2));
        EXPECT_TRUE(zeroed(old + 3, kLongText.size() - 3)) << "the rest of the text assigned over";
    }
    {
        SCOPED_TRACE("a long text assigned over a short one");
        SecretText to(std::string_view("742913568024"));
        SecretText from(kLongText);
        const char* was = from.c_str();
        to = std::move(from);
        EXPECT_EQ(to.c_str(), was) << "the buffer was copied, not moved";
        EXPECT_FALSE(holdsPieceOf(to, "742913568024"));
        EXPECT_FALSE(holdsPieceOf(from, kLongText));
    }
}
