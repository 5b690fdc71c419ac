#pragma once

#include <filesystem>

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
// demand with mode 0700, so nothing in the sandbox is readable by other users. Safe from
// any thread.
class SandboxFolders {
  public:
    // The root the default rules give for the current environment.
    static std::filesystem::path defaultRoot();

    // The root in use: the last one set, else the default.
    static std::filesystem::path root();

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
    // itself to 0700. False when it cannot be made.
    static bool createPrivateFolder(const std::filesystem::path& folder);
};
