#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The on-device cache of skin texts that every skin model shares: the folder "skincache" in
// the documents folder, one file per merchant and skin pair, each holding the text as the
// server sent it, in ISO 8859-1. Nothing expires a file; the folder goes only when the
// whole documents folder is cleared. The skins shipped with the application seed the
// folder once, when it does not exist yet. Main thread only.
class SkinCache {
  public:
    static constexpr const char* kFolder = "skincache";

    // "<merchant>_<skin>.skin".
    static std::string fileName(std::int64_t merchantId, std::int64_t skinId);
    static std::filesystem::path folder();

    // Creates the folder (owner only) and copies the shipped skins into it, when it does not
    // exist yet: the resource folder's "*.skin" files, and on a double-resolution screen the
    // "*.skin2x" files in place of the plain ones, under the plain name. A copy that fails
    // is left out.
    static void seedIfMissing();

    // The cached text of the pair (UTF-8); none when the pair has no file. A file that
    // cannot be read gives an empty text.
    static std::optional<std::string> text(std::int64_t merchantId, std::int64_t skinId);
    // Writes `text` (UTF-8) to the pair's file in ISO 8859-1, in place; false when the text
    // holds characters ISO 8859-1 lacks or the file cannot be written.
    static bool store(std::int64_t merchantId, std::int64_t skinId, const std::string& text);

    // The screen scale times ten, rounded, as the server takes it when it sends a skin's
    // images: 10, 20 or 30; 10 when the screen reports none.
    static std::int64_t requestScale();
};
