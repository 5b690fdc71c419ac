#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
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
