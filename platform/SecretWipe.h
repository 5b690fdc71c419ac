#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// Keys, PINs and tokens are overwritten where they end, so that freed memory, a core
// file or a swapped page does not keep them. OPENSSL_cleanse is a write the compiler
// may not drop as dead.

// Overwrites every byte the buffer owns, its spare capacity too (left over from a
// shrink), and empties it. The allocation stays with the buffer.
inline void wipeSecret(std::vector<std::uint8_t>& bytes) {
    bytes.resize(bytes.capacity());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

inline void wipeSecret(std::string& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

template <std::size_t N>
void wipeSecret(std::array<std::uint8_t, N>& block) {
    OPENSSL_cleanse(block.data(), block.size());
}

// Wipes the value and leaves no value.
template <class T>
void wipeSecret(std::optional<T>& value) {
    if (value) wipeSecret(*value);
    value.reset();
}

// Wipes the buffers it names when the scope ends, however it ends:
//
//     Bytes pin = ...;
//     WipeOnExit wipe(pin);
//
// The buffers must outlive it (declare it after them).
template <class... Secrets>
class WipeOnExit {
  public:
    explicit WipeOnExit(Secrets&... secrets) : secrets_(secrets...) {}
    ~WipeOnExit() {
        std::apply([](auto&... secret) { (wipeSecret(secret), ...); }, secrets_);
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    std::tuple<Secrets&...> secrets_;
};
