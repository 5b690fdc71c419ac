#include "ReturnAddress.h"

#include "AsciiText.h"
#include "Hexify.h"
#include "HttpUrl.h"
#include "TextEncoding.h"
#include "URLAddQuery.h"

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
