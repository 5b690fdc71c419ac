/*
 * Keeps small pieces of state in the standard user defaults and turns versions and amounts into
 * text. The smart-banner methods work as a set: setSmartAppBannerURL stores a flag and a link, and
 * openSmartAppBannerPage reads both, clears them and only then decides whether the link may be
 * opened. The flag is tested before the link, so a stored link without the flag opens nothing. The
 * wrong-PIN counter lives under its own key and changes by one step or back to zero.
 */
#include "QxidUtils.h"

#include "AsciiText.h"
#include "BundleInfo.h"
#include "CommonUtil.h"
#include "QXAnalytic.h"
#include "ResourceNames.h"
#include "ReturnAddress.h"
#include "URLLauncher.h"
#include "UserDefaults.h"

Environment QxidUtils::createEnvironment() {
    return Environment::environmentWithString("PROD");
}

std::string QxidUtils::versionInfoWithEnv(const std::optional<std::string>& env) {
    std::string name = env.value_or("");
    std::string version = CommonUtil::getVersionInfoFromPlist().value_or("");
    // The production name is dropped and the revision branch skipped. With version "5.1" and
    // revision "42", "prod" gives "5.1", "TEST" gives "5.142 TEST" and an empty name gives
    // "5.142".
    if (AsciiText::equalsIgnoringCase(name, "PROD")) {
        name.clear();
    } else if (const auto revision = BundleInfo::revision()) {
        // The number only decides whether the revision is used; what is appended is the whole
        // revision text, with no separator.
        if (AsciiText::leadingInteger<std::int64_t>(*revision) >= 1) version += *revision;
    }
    if (!name.empty()) version += " " + name;
    return version;
}

std::int64_t QxidUtils::getAndIncreaseWrongPinCounter() {
    UserDefaults& defaults = UserDefaults::standard();
    // The new count is computed once, so the value stored and the value returned are the same.
    const std::int64_t count = defaults.integerForKey(names::settings::kWrongPinCounter) + 1;
    defaults.setInteger(names::settings::kWrongPinCounter, count);
    defaults.synchronize();
    return count;
}

void QxidUtils::resetWrongPinCounter() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setInteger(names::settings::kWrongPinCounter, 0);
    defaults.synchronize();
}

bool QxidUtils::openedFromSmartAppBanner() {
    return UserDefaults::standard().boolForKey(names::settings::kOpenFromSmartBanner);
}

std::optional<std::string> QxidUtils::urlFromSmartAppBanner() {
    return UserDefaults::standard().stringForKey(names::settings::kSmartBannerURL);
}

void QxidUtils::resetSmartAppBannerInfo() {
    UserDefaults& defaults = UserDefaults::standard();
    // Flag and link go together, the reverse of setSmartAppBannerURL; a change to one method needs
    // the same change in the other.
    defaults.setBool(names::settings::kOpenFromSmartBanner, false);
    defaults.removeObject(names::settings::kSmartBannerURL);
    defaults.synchronize();
}

void QxidUtils::setSmartAppBannerURL(const std::string& url) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setBool(names::settings::kOpenFromSmartBanner, true);
    defaults.setString(names::settings::kSmartBannerURL, url);
    defaults.synchronize();
}

bool QxidUtils::openSmartAppBannerPage(const std::string& domain) {
    if (!openedFromSmartAppBanner()) return false;
    // The link must be read before the reset, which removes its key. Clearing before the checks
    // means a refused link is not tried again on the next call.
    const auto url = urlFromSmartAppBanner();
    resetSmartAppBannerInfo();
    // The order matters: the first test guards the dereferences after it, and a link off the
    // service's pages never reaches the launcher.
    if (!url || !ReturnAddress::isServicePage(*url, domain) ||
        !URLLauncher::shared()->canOpenURL(*url)) {
        return false;
    }
    // Only a link that passed the checks is logged.
    QXAnalytic::logEvent("ReferrerRedirect", {{"Referrer", *url}});
    URLLauncher::shared()->openURL(*url);
    return true;
}

std::string QxidUtils::getAmountNokDotOre(std::int64_t amount) {
    // The magnitude in unsigned arithmetic, so that the smallest amount has one too.
    const std::uint64_t m =
        amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    const std::uint64_t kroner = m / 100;
    const std::uint64_t ore = m - 100 * kroner;
    std::string oreText = std::to_string(ore);
    // Five øre become "05", so 1205 gives "12,05" and not "12,5".
    if (oreText.size() < 2) oreText.insert(0, "0");
    std::string kronerText = std::to_string(kroner);
    if (m >= 100000) kronerText.insert(kronerText.size() - 3, " ");
    // The blank already inserted counts here: 100000000 øre is "1000000", then "1000 000" with
    // eight characters, so position 8 - 7 = 1 gives "1 000 000". The two insertions can't change
    // places without new offsets.
    if (m >= 100000000) kronerText.insert(kronerText.size() - 7, " ");
    return (amount < 0 ? "-" : "") + kronerText + "," + oreText;
}
