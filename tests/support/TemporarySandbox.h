#pragma once

#include <filesystem>
#include <memory>

class Keychain;
class SecretServiceKeychain;

// A fresh, empty sandbox root for one test: the constructor makes a private temporary
// folder, points SandboxFolders at it and resets the process-wide state that lives on
// disk (user defaults, the keychain, the device profile, the settings, the user manager
// with both user stores); the destructor
// does the same resets, restores the default root and removes the folder.
//
// The keychain is the SQLite file of the sandbox, whatever the session offers, so that a
// test sees the same behaviour everywhere; a test asks for another with useKeychain() or
// for the Secret Service with useSecretService().
//
// Each test process gets its own folder, so tests running in parallel share no files.
class TemporarySandbox {
  public:
    TemporarySandbox();
    // Works on `existingRoot`, which it leaves in place: for a test's child process that
    // continues on its parent's sandbox.
    explicit TemporarySandbox(std::filesystem::path existingRoot);
    ~TemporarySandbox();
    TemporarySandbox(const TemporarySandbox&) = delete;
    TemporarySandbox& operator=(const TemporarySandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Resets the process-wide state as if the application started again on the same root.
    void resetSingletons();

    // Installs `keychain` as the process's keychain, now and at every resetSingletons().
    void useKeychain(std::shared_ptr<Keychain> keychain);

    // Installs the Secret Service as the keychain of this sandbox (also after
    // resetSingletons()), as a start with one answering on the session bus would; its items
    // are deleted with the sandbox. Only the throw-away service of
    // scripts/with-secret-service.sh is used, never a person's own keyring. Null when there
    // is none: the caller skips with kNoSecretService.
    std::shared_ptr<SecretServiceKeychain> useSecretService();
    static constexpr const char* kNoSecretService =
        "No throw-away Secret Service answers on the session bus; the test command starts "
        "one for each test program (scripts/with-secret-service.sh)";

    // The permission bits of `path` (for example 0600), or -1 when it does not exist.
    static int modeOf(const std::filesystem::path& path);

  private:
    void installKeychain();

    std::filesystem::path root_;
    std::shared_ptr<Keychain> keychain_;
    bool usesSecretService_ = false;
    bool owned_ = true;
};
