#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "WebView.h"

namespace ui {

// Qt WebEngine and the libraries it needs are large, and mapping them costs the start
// more than everything else together; no page shows at start. So the engine lives in a
// module of its own, opened when the first web view needs it, through one exported entry
// (kWebEngineModuleEntry). The module is built with the program; the version refuses a
// module left over from another build.
inline constexpr int kWebEngineModuleVersion = 2;
inline constexpr const char* kWebEngineModuleEntry = "dazodozWebEngineModule";

// What the engine is started with. The module holds no state of the layers below: what
// it needs of the deployment is copied in, and the log is lent to it.
struct WebEngineStart {
    // Links on these schemes reach the web view's delegate and are never loaded.
    std::vector<std::string> schemes;
    // The deployment's connect-to mapping, which the engine's resolver follows.
    std::vector<HttpConnectTo> connectTo;
    // The deployment's extra authorities (DER certificates), which the engine trusts for
    // TLS servers beside the system's.
    std::vector<std::vector<std::uint8_t>> authorities;
    std::function<void(const std::string& line)> log;
};

class WebEngineModule {
  public:
    virtual ~WebEngineModule() = default;
    // Once, before the first page: no class of the engine exists yet.
    virtual void start(const WebEngineStart& start) = 0;
    virtual std::unique_ptr<WebPageBackend> makeBackend() = 0;
};

// The module's entry: its one instance, or null when `version` is not the module's.
using WebEngineModuleEntry = WebEngineModule* (*)(int version);

}  // namespace ui
