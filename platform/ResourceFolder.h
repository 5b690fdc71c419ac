#pragma once

#include <filesystem>

// The folder of the application's read-only resources (deployment configuration, key
// configuration, shipped files). In order: the folder set here, else the environment
// variable DAZODOZ_RESOURCES, else the "resources" folder of the source tree the
// program was built from. Safe from any thread.
class ResourceFolder {
  public:
    static std::filesystem::path path();

    // A file inside the folder.
    static std::filesystem::path file(const std::filesystem::path& name) { return path() / name; }

    // Uses `folder` from now on (tests point it at a folder of their own).
    static void setPath(std::filesystem::path folder);
    // Goes back to the environment variable and the built-in default.
    static void resetPath();

    static constexpr const char* kEnvironmentVariable = "DAZODOZ_RESOURCES";
};
