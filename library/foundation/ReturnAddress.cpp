#include "ReturnAddress.h"

#include <vector>

#include "AsciiText.h"
#include "Hexify.h"
#include "HttpUrl.h"
#include "TextEncoding.h"
#include "URLAddQuery.h"
#include "UrlComponents.h"

namespace {

constexpr const char* kRezerazu = "Rezerazu";

bool isIpAddress(std::string_view host) {
    if (host.starts_with('[')) return true;
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Second-level labels under which country registries hand out names ("co.uk", "com.au"),
// so that the label before them is the one a person registered.
bool isRegistryLabel(std::string_view label) {
    for (const char* registry : {"co", "com", "net", "org", "gov", "edu", "ac"}) {
        if (label == registry) return true;
    }
    return false;
}

// The label of `host` its holder registered: the one before the top-level domain, or
// before a country's registry label.
std::string registeredLabel(std::string_view host) {
    while (host.ends_with('.')) host.remove_suffix(1);
    std::vector<std::string_view> labels;
    while (!host.empty()) {
        const auto dot = host.rfind('.');
        labels.push_back(dot == std::string_view::npos ? host : host.substr(dot + 1));
        host = dot == std::string_view::npos ? std::string_view() : host.substr(0, dot);
    }
    // labels[0] is the top-level domain.
    if (labels.size() < 2) return labels.empty() ? std::string() : std::string(labels[0]);
    if (labels.size() >= 3 && labels[0].size() == 2 && isRegistryLabel(labels[1]))
        return std::string(labels[2]);
    return std::string(labels[1]);
}

}  // namespace

bool ReturnAddress::mayCarryAnswer(std::string_view url) {
    if (!isValidURLString(url)) return false;
    const auto parsed = HttpUrl::parse(url);
    return parsed && parsed->isSecure() && !parsed->host.empty();
}

std::optional<std::string> ReturnAddress::answerAddress(
    const std::optional<std::string>& returnAddress, std::string_view answer) {
    if (!returnAddress || !mayCarryAnswer(*returnAddress)) return std::nullopt;
    const auto latin1 = latin1FromText(answer);
    if (!latin1) return std::nullopt;
    return URLByAppendingQueryKey(*returnAddress, "signresponse", stringByHexifyingData(*latin1));
}

std::optional<std::string> ReturnAddress::confirmedAddress(
    const std::optional<std::string>& serviceAddress,
    const std::optional<std::string>& requestAddress) {
    // The service's answer writes "(null)" where it names no address.
    if (serviceAddress && !serviceAddress->empty() && *serviceAddress != "(null)")
        return percentDecodedLatin1(*serviceAddress);
    return requestAddress;
}

bool ReturnAddress::isServicePage(std::string_view url, std::string_view domain) {
    if (domain.empty() || !isValidURLString(url)) return false;
    const auto parsed = HttpUrl::parse(url);
    if (!parsed || !parsed->isSecure()) return false;
    const std::string lowered = AsciiText::lowercased(domain);
    const std::string& host = parsed->host;
    return host == lowered || (host.size() > lowered.size() + 1 && host.ends_with("." + lowered));
}

std::string ReturnAddress::callerName(std::string_view escaped) {
    // A caller's link carries its address with percent escapes; the answer goes to the
    // address they stand for, so that is the one named.
    const std::string address = percentDecodedLatin1(escaped);
    const auto scheme = UrlComponents::schemeOf(address);
    if (!scheme) return {};
    const std::string lowered = AsciiText::lowercased(*scheme);
    if (lowered == "http" || lowered == "https") {
        // Only the host says who the site is: a path or query may name anyone.
        const auto parsed = HttpUrl::parse(address);
        if (!parsed) return {};
        if (isIpAddress(parsed->host)) return parsed->host;
        const std::string label = registeredLabel(parsed->host);
        return label == "rezerazu" ? kRezerazu : label;
    }
    if (AsciiText::lowercased(address).find("rezerazu") != std::string::npos) return kRezerazu;
    return std::string(*scheme);
}
