#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "URLLauncher.h"

// What the targets of the client layer share: a private sandbox, so that what a loader
// parks or a user store writes never touches a person's own files, and a launcher that
// opens nothing.

// Points the sandbox at a fresh temporary folder, with the keychain as a file in it, for
// the rest of the process; the folder goes when the process exits, also when a check or
// a sanitizer stops it. Call once, before anything reads the sandbox.
void useTemporarySandbox();

// Records the URLs it is asked to open; answers "can open" for http and https only.
class RecordingLauncher : public URLLauncher {
  public:
    bool canOpenURL(std::string_view url) const override;
    bool openURL(std::string_view url) override;

    std::vector<std::string> opened;
};

// The recording launcher of the target, made the shared launcher on first use.
RecordingLauncher& recordingLauncher();

// What a target that opens URLs sets up before its first input: the temporary sandbox
// and the recording launcher.
void useSandboxAndRecordingLauncher();
