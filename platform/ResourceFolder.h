#pragma once

#include <filesystem>
#include <optional>

// The folder of the application's read-only resources (deployment configuration, key
// configuration, shipped files). In order:
//  1. the folder set with setPath();
//  2. in a development build only, the environment variable DAZODOZ_RESOURCES;
//  3. the folder the install rules put the resources in, found from the running
//     executable (<prefix>/share/dazodoz-roduvov for <prefix>/bin/<program>);
//  4. in a development build only, when that folder does not exist, the "resources"
//     folder of the source tree the program was built from.
// A release build thus never lets its environment choose the trusted authorities the
// deployment configuration names. Safe from any thread.
class ResourceFolder {
  public:
    static std::filesystem::path path();

    // A file inside the folder.
    static std::filesystem::path file(const std::filesystem::path& name) { return path() / name; }

    // Uses `folder` from now on (tests point it at a folder of their own).
    static void setPath(std::filesystem::path folder);
    // Goes back to the lookup above.
    static void resetPath();

    // Where the installed resources are for the running executable; none when the
    // executable's own path cannot be read (a release build then takes the folder under
    // the prefix it was configured for).
    static std::optional<std::filesystem::path> installedFolder();

    // Whether this build may take its resources from the environment or the source tree.
    static bool isDevelopmentBuild();

    // The folder of the deployment configuration (deployment.json and the files it names):
    // in a development build the one DAZODOZ_DEPLOYMENT names, so that a simulated service
    // can configure the application while the shipped resources stay the resources;
    // otherwise path().
    static std::filesystem::path deploymentFolder();

    // Whether path() holds what the application ships (its string table and pictures):
    // a start without them still runs, but shows keys for texts and no pictures.
    static bool holdsShippedResources();

    static constexpr const char* kEnvironmentVariable = "DAZODOZ_RESOURCES";
    static constexpr const char* kDeploymentVariable = "DAZODOZ_DEPLOYMENT";
};
