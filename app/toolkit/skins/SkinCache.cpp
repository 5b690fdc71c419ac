/*
 * Maps a merchant and skin pair to a file and converts its text between UTF-8 in memory and ISO
 * 8859-1 on disk. Reading and writing build the same path from folder and fileName, while
 * seedIfMissing creates the folder, so it belongs before either of them.
 */
#include "SkinCache.h"

#include <cmath>
#include <set>
#include <system_error>

#include "FileIO.h"
#include "ResourceFolder.h"
#include "SandboxFolders.h"
#include "TextEncoding.h"
#include "UIUtil.h"

namespace {

constexpr std::string_view kCachedSkinSuffix = ".skin";
// A shipped skin for double-resolution screens: the cache's name with this appended.
constexpr std::string_view kDoubleResolutionMark = "2x";
constexpr std::string_view kDoubleResolutionSuffix = ".skin2x";

// Copies a shipped file; a name already in the cache stays as it is.
void copyShippedSkin(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (FileIO::fileExists(to)) return;
    const auto data = FileIO::readFile(from);
    if (data) FileIO::writeFile(to, *data, FileIO::WriteMode::InPlace);
}

}  // namespace

std::string SkinCache::fileName(std::int64_t merchantId, std::int64_t skinId) {
    return std::to_string(merchantId) + "_" + std::to_string(skinId) +
           std::string(kCachedSkinSuffix);
}

std::filesystem::path SkinCache::folder() {
    return SandboxFolders::documents() / kFolder;
}

void SkinCache::seedIfMissing() {
    const std::filesystem::path cache = folder();
    std::error_code error;
    // The folder's existence is the only sign that seeding took place, so a partly filled folder
    // is not topped up later. create_directory makes one level only: the documents folder must
    // already exist.
    if (std::filesystem::exists(cache, error)) return;
    if (!std::filesystem::create_directory(cache, error)) return;
    std::filesystem::permissions(cache, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);

    const std::filesystem::path bundle = ResourceFolder::path();
    // All names are gathered before copying, because the choice for a plain file depends on
    // whether its double-resolution twin is present.
    std::set<std::string> names;
    for (std::filesystem::directory_iterator entry(bundle, error), end; !error && entry != end;
         entry.increment(error)) {
        names.insert(entry->path().filename().string());
    }
    if (names.empty()) return;

    const bool doubleScale = UIUtil::screenScale() == 2.0;
    for (const std::string& name : names) {
        // Cutting the two-character mark turns "7_3.skin2x" into "7_3.skin", the name that text()
        // looks up. At any other scale such files match neither branch and are not copied.
        if (doubleScale && name.ends_with(kDoubleResolutionSuffix)) {
            copyShippedSkin(bundle / name,
                            cache / name.substr(0, name.size() - kDoubleResolutionMark.size()));
        } else if (name.ends_with(kCachedSkinSuffix)) {
            // The set sorts "7_3.skin" before "7_3.skin2x" and copyShippedSkin never overwrites,
            // so without this skip the plain file would take the name first.
            if (doubleScale && names.contains(name + std::string(kDoubleResolutionMark))) continue;
            copyShippedSkin(bundle / name, cache / name);
        }
    }
}

std::optional<std::string> SkinCache::text(std::int64_t merchantId, std::int64_t skinId) {
    const std::filesystem::path file = folder() / fileName(merchantId, skinId);
    if (!FileIO::fileExists(file)) return std::nullopt;
    const auto bytes = FileIO::readFile(file);
    // SkinLoader asks the service only on nullopt; an empty text counts as a cached one.
    return bytes ? textFromLatin1(*bytes) : std::string();
}

bool SkinCache::store(std::int64_t merchantId, std::int64_t skinId, const std::string& text) {
    // Converting before the file is opened leaves an existing file untouched when the text does
    // not fit.
    const auto bytes = latin1FromText(text);
    if (!bytes) return false;
    return FileIO::writeFile(folder() / fileName(merchantId, skinId), *bytes,
                             FileIO::WriteMode::InPlace);
}

std::int64_t SkinCache::requestScale() {
    const double scale = UIUtil::screenScale();
    // Written as a negation so that NaN is caught along with zero and negative scales. A scale of
    // 2.0 gives 20.
    if (!(scale > 0)) return 10;
    return std::lround(static_cast<float>(scale) * 10.0f);
}
