#pragma once

#include <cstdint>
#include <functional>
#include <span>

// Puts another random source under OpenSSL for as long as it lives, so that a test can
// make the secure random source fail (or count its calls) without the product carrying
// a hook for it: every RAND_bytes call of the process, on any thread, goes to `source`.
// One at a time; the destructor puts OpenSSL's own source back.
class ScopedRandomSource {
  public:
    // Fills the span and says whether it could.
    using Source = std::function<bool(std::span<std::uint8_t>)>;

    explicit ScopedRandomSource(Source source);
    ~ScopedRandomSource();
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;
};
