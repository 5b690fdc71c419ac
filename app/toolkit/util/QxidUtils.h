#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Environment.h"

// Small helpers the screens share: the server environment the application talks to, the
// version text of the information pages, the count of wrong-PIN answers, what a web
// page's smart banner left behind, and amounts as text. Each setting is written to the
// standard user defaults at once.
class QxidUtils {
  public:
    QxidUtils() = delete;

    // The environment the application always talks to: production. Where its host names
    // lead is the deployment configuration's business.
    static Environment createEnvironment();

    // The version text: for "PROD" (in any case) the version alone; for any other name the
    // version, the build's revision directly after it when that is a positive number, then
    // a blank and the name. None counts as the empty name (no blank, no name).
    static std::string versionInfoWithEnv(const std::optional<std::string>& env);

    // Adds one to the wrong-PIN counter, saves it and returns the new count.
    static std::int64_t getAndIncreaseWrongPinCounter();
    static void resetWrongPinCounter();

    // Whether a web link opened the running application, and that link.
    static bool openedFromSmartAppBanner();
    static std::optional<std::string> urlFromSmartAppBanner();
    static void resetSmartAppBannerInfo();
    // What the application delegate records when an http or https link reaches it.
    static void setSmartAppBannerURL(const std::string& url);
    // Opens the page a smart banner left behind when it is one of the service's pages on
    // `domain` (ReturnAddress's rule, the same on the phone and the pad) and a browser can
    // take it; the memory is cleared either way. True when the page was handed on.
    static bool openSmartAppBannerPage(const std::string& domain);

    // An amount in øre as kroner and øre: "-" for a negative amount, a blank before the
    // last three digits of the kroner from 1 000 kroner and another before the millions
    // from 1 000 000 kroner, "," and two øre digits (123456 gives "1 234,56").
    static std::string getAmountNokDotOre(std::int64_t amount);
};
