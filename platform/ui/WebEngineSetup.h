#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HttpClient.h"

namespace ui {

// Web pages on Qt WebEngine, set up once per process without starting the engine:
//   1. registerApplicationSchemes(): links with the application's own schemes reach the
//      web view's delegate (and are never loaded);
//   2. configure(): the deployment's extra authorities and connect-to mapping, the same
//      the HTTP client uses;
//   3. install(): every web view uses Qt WebEngine, from the engine module opened when the
//      first web view needs it, which then starts the engine with the above.
// The program sets Qt::AA_ShareOpenGLContexts before the QApplication exists, as the
// engine needs it and can no longer set it itself.
// Certificates are checked by the engine against the system's authorities and the
// deployment's extra authorities, which it trusts from its first connection; whatever it
// does not trust is refused. Verification is never switched off. Cookies and storage
// stay in memory. A page navigates only to http, https and the application's own schemes:
// a link on any other scheme is refused, never handed to the desktop's handler of it.
// When the module cannot be opened, every page fails to load ("Web pages are not
// available") and the log says why.
class WebEngineSetup {
  public:
    static void registerApplicationSchemes(const std::vector<std::string>& schemes);
    static void configure(const HttpConnectionSettings& settings);
    // `module`: the engine module's file (none: defaultModulePath()).
    static void install(std::optional<std::filesystem::path> module = std::nullopt);

    // The module beside the program, or where the install rules put it relative to the
    // program; found from the program's own path only, never from a search path.
    static std::filesystem::path defaultModulePath();
};

}  // namespace ui
