#include "ReturnAddress.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <vector>

#include "AsciiText.h"
#include "Hexify.h"
#include "Punycode.h"
#include "TextEncoding.h"
#include "URLAddQuery.h"
#include "URLParser.h"
#include "UrlComponents.h"

namespace {

constexpr const char* kRezerazu = "Rezerazu";
constexpr std::size_t kMaxLabelLength = 63;

bool isWebScheme(std::string_view scheme) {
    return AsciiText::equalsIgnoringCase(scheme, "http") ||
           AsciiText::equalsIgnoringCase(scheme, "https");
}

bool isDecimal(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A label a browser reads as a number of an IPv4 address: decimal or octal digits, or
// "0x" and hexadecimal digits.
bool isNumberLabel(std::string_view label) {
    if (isDecimal(label)) return true;
    if (label.size() < 2 || label[0] != '0' || AsciiText::lower(label[1]) != 'x') return false;
    return label.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Four decimal numbers from 0 to 255 without leading zeros: the one IPv4 form that no
// reader rewrites.
bool isDottedQuad(std::string_view host) {
    int parts = 0;
    while (true) {
        const auto dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        if (!isDecimal(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0') ||
            std::stoi(std::string(part)) > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// A bracketed IPv6 address in the shortest form, which is the form readers write it in.
bool isCanonicalIpv6(std::string_view bracketed) {
    if (bracketed.size() < 3 || bracketed.front() != '[' || bracketed.back() != ']') return false;
    const std::string written(bracketed.substr(1, bracketed.size() - 2));
    in6_addr address{};
    if (inet_pton(AF_INET6, written.c_str(), &address) != 1) return false;
    char canonical[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, &address, canonical, sizeof canonical)) return false;
    return written == canonical;
}

// A label "xn--..." that Qt leaves as it stands, where libcurl takes it as written: Qt
// decodes such a label, checks and maps its characters by Unicode's rules for host names
// and writes it anew, so that a label that is no Punycode, or that stands for characters
// those rules map, change or refuse, reads as another host or none. Only the lower-case
// letters of the Latin-1 range (the Nordic and western European ones) beside letters,
// digits and "-" are taken: they stand unchanged under those rules.
bool isPlainInternationalLabel(std::string_view label) {
    const auto decoded = Punycode::decode(label.substr(4));
    if (!decoded || decoded->empty() || decoded->front() == U'-' || decoded->back() == U'-' ||
        (decoded->size() >= 4 && decoded->compare(2, 2, U"--") == 0)) {
        return false;
    }
    bool international = false;
    for (const char32_t c : *decoded) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-') continue;
        // à to ÿ without ÷; ß is left out, as the rules' two versions read it differently.
        if (c < 0xE0 || c > 0xFF || c == 0xF7) return false;
        international = true;
    }
    return international && Punycode::encode(*decoded) == label.substr(4);
}

// A host name whose labels every reader takes as they stand: not empty (only the root's
// after a final "."), at most 63 characters, not beginning or ending with "-", Punycode
// only where it stands for plain letters, and a last label that is no number, or else an
// IPv4 address as written by the book.
bool isUnambiguousHostName(std::string_view host) {
    std::string_view name = host;
    if (name.ends_with('.')) name.remove_suffix(1);
    if (name.empty()) return false;
    std::string_view last;
    for (std::string_view rest = name;;) {
        const auto dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' ||
            label.back() == '-') {
            return false;
        }
        if (label.starts_with("xn--") && !isPlainInternationalLabel(label)) return false;
        last = label;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // A name ending in a number is an IPv4 address to a browser, Qt and libcurl, each of
    // which reads "0x7f.1" or "2130706433" as 127.0.0.1 and a name such as "example.123" in
    // a way of its own: only the plain dotted form means one thing to all.
    if (isNumberLabel(last)) return host == name && isDottedQuad(host);
    return true;
}

struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};

// The host libcurl reads in `url`, as it writes it.
std::optional<std::string> curlHost(const std::string& url) {
    const std::unique_ptr<CURLU, CurlUrlFree> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* raw = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK || !raw)
        return std::nullopt;
    const std::unique_ptr<char, CurlTextFree> host(raw);
    return AsciiText::lowercased(host.get());
}

bool isUnderDomain(std::string_view host, std::string_view domain) {
    if (domain.empty()) return false;
    const std::string lowered = AsciiText::lowercased(domain);
    return host == lowered || (host.size() > lowered.size() + 1 && host.ends_with(lowered) &&
                               host[host.size() - lowered.size() - 1] == '.');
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

std::optional<std::string> ReturnAddress::webHost(std::string_view url) {
    if (!isValidURLString(url)) return std::nullopt;
    const auto parts = UrlComponents::parse(url);
    if (!parts || !isWebScheme(parts->scheme)) return std::nullopt;
    // Scheme and authority as written hold no escape: once decoded, by the service, a
    // browser or this program, "evil.example%2F@" would end the host where the escape
    // stood. Escapes after the authority's end cannot move it.
    const std::string_view beforePath =
        url.substr(0, url.find_first_of("/?#", parts->scheme.size() + 3));
    if (beforePath.find('%') != std::string_view::npos) return std::nullopt;
    const std::string& host = parts->host;
    if (host.starts_with('[') ? !isCanonicalIpv6(host) : !isUnambiguousHostName(host))
        return std::nullopt;
    // libcurl is the reader that will connect: where it reads another host than the
    // rules above let through, the address is not one to trust.
    if (curlHost(std::string(url)) != host) return std::nullopt;
    return host;
}

bool ReturnAddress::mayCarryAnswer(std::string_view url) {
    const auto scheme = UrlComponents::schemeOf(url);
    return scheme && AsciiText::equalsIgnoringCase(*scheme, "https") && webHost(url);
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
    if (domain.empty()) return false;
    const auto scheme = UrlComponents::schemeOf(url);
    if (!scheme || !AsciiText::equalsIgnoringCase(*scheme, "https")) return false;
    const auto host = webHost(url);
    return host && isUnderDomain(*host, domain);
}

std::string ReturnAddress::callerName(std::string_view escaped) {
    // A caller's link carries its address with percent escapes; the answer goes to the
    // address they stand for, so that is the one named.
    const std::string address = percentDecodedLatin1(escaped);
    const auto scheme = UrlComponents::schemeOf(address);
    if (!scheme) return {};
    const RemoteStartReturnAddresses partner = URLParser::remoteStartReturnAddresses();
    if (isWebScheme(*scheme)) {
        // Only the host says who the site is: a path or query may name anyone, and any
        // site may register a name with "rezerazu" in it.
        const auto host = webHost(address);
        if (!host) return {};
        if (host->starts_with('[') || isDottedQuad(*host)) return *host;
        std::string_view name = *host;
        if (name.ends_with('.')) name.remove_suffix(1);
        for (const auto& domain : partner.partnerDomains) {
            if (isUnderDomain(name, domain)) return kRezerazu;
        }
        // A site registered under the partner's name elsewhere is named by its whole host,
        // which a person can tell from the partner.
        std::string label = registeredLabel(name);
        return AsciiText::equalsIgnoringCase(label, kRezerazu) ? std::string(name) : label;
    }
    // An app is the partner's only by its scheme: its path or query may name anyone.
    for (const auto& own : partner.schemes) {
        if (AsciiText::equalsIgnoringCase(*scheme, own)) return kRezerazu;
    }
    // Nor does another app's scheme written as the partner's name make it the partner.
    if (AsciiText::equalsIgnoringCase(*scheme, kRezerazu)) return AsciiText::lowercased(*scheme);
    return std::string(*scheme);
}
