#pragma once

#include <filesystem>
#include <optional>

#include "PlatformError.h"

// The application's home and its standard folders. Everything the system stores lies
// under one root:
//
//   <root>/Documents            user documents; the forced re-enrolment empties it
//   <root>/Library              keychain store and other private state
//   <root>/Library/Caches
//   <root>/Library/Preferences  user defaults
//   <root>/tmp
//
// The root defaults to "dazodoz-roduvov" in the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share). Tests point it at a fresh temporary folder. Folders are created on
// demand with mode 0700, so nothing in the sandbox is readable by other users. The start
// calls prepare() and stops when it fails: the system never runs from folders others can
// read, nor from a stand-in root. Safe from any thread.
class SandboxFolders {
  public:
    static constexpr const char* kErrorDomain = "SandboxFolders";

    // The root the default rules give for the current environment: an absolute
    // $XDG_DATA_HOME, else the home folder ($HOME, else the user database's entry), which
    // must be an absolute path to an existing folder. None without either.
    static std::optional<std::filesystem::path> defaultRoot();

    // The root in use: the last one set, else the default. Without either it throws
    // std::runtime_error: the start has stopped at prepare() before anything gets here.
    static std::filesystem::path root();

    // Makes the root and every standard folder and checks that each is a folder of mode
    // 0700. False, with `error` filled when given, when there is no
    // root or a folder cannot be made or made private: the start must stop.
    static bool prepare(PlatformError* error = nullptr);

    // Overwrites and removes, in the root and each standard folder, the temporary files of
    // atomic writes a run cut short left (FileIO::removeInterruptedWrites). Only for a
    // start that knows no other run of the application is writing in the sandbox: the
    // file of a write in progress would go too.
    static void removeInterruptedWrites();

    // Moves the sandbox to `root` (made absolute). Singletons that keep state on disk
    // must be reset by the caller to see the new root.
    static void setRoot(std::filesystem::path root);
    // Goes back to the default root.
    static void resetRoot();

    // The folders, each created (with any missing parents inside the root) when missing.
    // A folder that cannot be created is logged; the path is returned anyway, and the
    // file operation that follows reports the failure.
    static std::filesystem::path home();
    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path caches();
    static std::filesystem::path preferences();
    static std::filesystem::path tmp();

    // Creates `folder` and its missing parents with mode 0700 and tightens the folder
    // itself to 0700. False (and logged) when it cannot be made or made 0700.
    static bool createPrivateFolder(const std::filesystem::path& folder);
};
