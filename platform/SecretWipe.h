#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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

// A secret text (a PIN, a card code, a card code's key) that wipes its characters wherever
// it ends: when it goes, when it is moved from (a short text lives inside the object, and a
// plain move would leave its characters behind), and when wipe() is called. It is never
// copied behind the holder's back: it travels by reference, or is moved, or copied on
// purpose with copy(). Borrow its characters with text(), view() or c_str() for as long as
// it lives and is not changed.
class SecretText {
  public:
    SecretText() = default;
    // Copies `text` once into a buffer of its own; the caller wipes the original.
    explicit SecretText(std::string_view text) : text_(text) {}
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe();
            text_ = std::move(other.text_);
            other.wipe();
        }
        return *this;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipe(); }

    // A text of `size` bytes that `fill(char* bytes)` writes straight into the secret's own
    // buffer, so that they pass through no other.
    template <class Fill>
    static SecretText filled(std::size_t size, Fill&& fill) {
        SecretText secret;
        secret.text_.resize(size);
        std::forward<Fill>(fill)(secret.text_.data());
        return secret;
    }
    // A second holder of the same text, for where one is really needed.
    SecretText copy() const { return SecretText(view()); }

    const std::string& text() const { return text_; }
    std::string_view view() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    bool operator==(std::string_view other) const { return view() == other; }

    // Overwrites the characters and empties the text.
    void wipe() { wipeSecret(text_); }

  private:
    std::string text_;
};

inline void wipeSecret(SecretText& secret) {
    secret.wipe();
}

// Secret bytes (a card code's key) held as SecretText holds a text: wiped when they go,
// where they are moved from and when asked, never copied behind the holder's back.
class SecretBytes {
  public:
    SecretBytes() = default;
    // Copies `bytes` once into a buffer of its own; the caller wipes the original.
    explicit SecretBytes(std::span<const std::uint8_t> bytes)
        : bytes_(bytes.begin(), bytes.end()) {}
    // Takes the buffer itself, so that no copy of it is made.
    explicit SecretBytes(std::vector<std::uint8_t>&& bytes) noexcept : bytes_(std::move(bytes)) {
        wipeSecret(bytes);
    }
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.wipe();
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    // A second holder of the same bytes, for where one is really needed.
    SecretBytes copy() const { return SecretBytes(view()); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::span<const std::uint8_t> view() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    std::size_t size() const { return bytes_.size(); }

    // Overwrites the bytes and empties them.
    void wipe() { wipeSecret(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

inline void wipeSecret(SecretBytes& secret) {
    secret.wipe();
}
