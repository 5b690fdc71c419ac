#pragma once

#include <map>
#include <optional>
#include <string>

// Runs one test of this test program in a process of its own and waits for it, for what
// only a fresh process shows (what a start decides once) or what must end abruptly (a
// start killed midway). The child test is named DISABLED_..., so that it runs only when
// asked for here. `environment` sets (a value) or removes (none) variables for the child.
// With `ownSecretService` the child runs beside a throw-away Secret Service of its own
// (scripts/with-secret-service.sh), which it may lock or break without harm to others.
// The child's exit status; -1 when it could not be started or did not exit normally;
// kChildTestDidNotRun when the child ended without starting that very test (a name that
// matches nothing makes Google Test run nothing and exit 0, which must not read as a pass).
int runChildTest(const std::string& fullTestName,
                 const std::map<std::string, std::optional<std::string>>& environment = {},
                 bool ownSecretService = false);

inline constexpr int kChildTestDidNotRun = -2;
