#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// The application's shipped files in the resources folder (ResourceFolder): templates,
// texts, fonts. Images come through Image::named.
class Resources {
  public:
    // The file "name.type" (or "name" when the type is empty), or none when it is missing.
    static std::optional<std::filesystem::path> path(const std::string& name,
                                                     const std::string& type);
    // Its bytes, or none when it is missing or unreadable.
    static std::optional<std::vector<std::uint8_t>> data(const std::string& name,
                                                         const std::string& type);
    // Its text as stored (UTF-8 for the application's own files), or none.
    static std::optional<std::string> text(const std::string& name, const std::string& type);

    // Makes the fonts in the resources' "fonts" folder known to Qt; returns their
    // families. Families that Debian packages install (Roboto) are known without this.
    static std::vector<std::string> registerFonts();
};

}  // namespace ui
