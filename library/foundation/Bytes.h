#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Owned bytes, and a borrowed view of bytes for inputs.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
