// OpenSSL 3 still honours a replaced RAND_METHOD in RAND_bytes; the interface is
// deprecated for products, which is what a test double wants.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "ScopedRandomSource.h"

#include <openssl/rand.h>

#include <mutex>
#include <stdexcept>

namespace {

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

ScopedRandomSource::Source& currentSource() {
    static ScopedRandomSource::Source source;
    return source;
}

int bytes(unsigned char* buffer, int count) {
    ScopedRandomSource::Source source;
    {
        std::lock_guard lock(sourceMutex());
        source = currentSource();
    }
    if (!source || count < 0) return 0;
    return source(std::span<std::uint8_t>(buffer, static_cast<std::size_t>(count))) ? 1 : 0;
}

int status() {
    return 1;
}

const RAND_METHOD kMethod = {nullptr, bytes, nullptr, nullptr, bytes, status};

const RAND_METHOD* previousMethod = nullptr;

}  // namespace

ScopedRandomSource::ScopedRandomSource(Source source) {
    {
        std::lock_guard lock(sourceMutex());
        if (currentSource()) throw std::logic_error("one ScopedRandomSource at a time");
        currentSource() = std::move(source);
    }
    previousMethod = RAND_get_rand_method();
    RAND_set_rand_method(&kMethod);
}

ScopedRandomSource::~ScopedRandomSource() {
    RAND_set_rand_method(previousMethod);
    std::lock_guard lock(sourceMutex());
    currentSource() = nullptr;
}
