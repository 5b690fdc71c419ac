#pragma once

#include <filesystem>

// A fresh, empty sandbox root for one test: the constructor makes a private temporary
// folder, points SandboxFolders at it and resets the process-wide state that lives on
// disk (user defaults, the keychain, the device profile, the settings, the user manager
// with both user stores); the destructor
// does the same resets, restores the default root and removes the folder.
//
// Each test process gets its own folder, so tests running in parallel share no files.
class TemporarySandbox {
  public:
    TemporarySandbox();
    ~TemporarySandbox();
    TemporarySandbox(const TemporarySandbox&) = delete;
    TemporarySandbox& operator=(const TemporarySandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Resets the process-wide state as if the application started again on the same root.
    void resetSingletons();

    // The permission bits of `path` (for example 0600), or -1 when it does not exist.
    static int modeOf(const std::filesystem::path& path);

  private:
    std::filesystem::path root_;
};
