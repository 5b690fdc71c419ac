#include "Resources.h"

#include <QFontDatabase>
#include <QStringList>
#include <fstream>
#include <iterator>

#include "ResourceFolder.h"

namespace ui {

std::optional<std::filesystem::path> Resources::path(const std::string& name,
                                                     const std::string& type) {
    // Names are the application's own constants; a name that tries to leave the folder is
    // not one of them.
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos || type.find('/') != std::string::npos)
        return std::nullopt;
    const std::filesystem::path file =
        ResourceFolder::file(type.empty() ? name : name + "." + type);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

std::optional<std::vector<std::uint8_t>> Resources::data(const std::string& name,
                                                         const std::string& type) {
    const auto file = path(name, type);
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::string> Resources::text(const std::string& name, const std::string& type) {
    const auto bytes = data(name, type);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string> Resources::registerFonts() {
    std::vector<std::string> families;
    const std::filesystem::path folder = ResourceFolder::file("fonts");
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return families;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".ttf" && extension != ".otf") continue;
        const int id =
            QFontDatabase::addApplicationFont(QString::fromStdString(entry.path().string()));
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            families.push_back(family.toStdString());
    }
    return families;
}

}  // namespace ui
