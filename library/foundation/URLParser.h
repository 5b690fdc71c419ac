#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Who may receive the answer of a remote start: apps of these URL schemes, and web
// addresses whose host lies under one of these domains. Deployment data, kept here
// only.
struct RemoteStartReturnAddresses {
    std::vector<std::string> schemes;  // the partner operator's apps; exact, case-sensitive
    std::vector<std::string> domains;  // the maker's; without the leading "."
    // The partner operator's own domains, without the leading ".": return addresses as the
    // maker's are, and the sites the screens name after the partner.
    std::vector<std::string> partnerDomains;

    // The partner gaming operator's two apps; the maker's and the operator's domains.
    static RemoteStartReturnAddresses defaults();
};

// Splits a launch, activation, sign-request or page URL into the path (after the
// first "//", up to the first "?") and the query items, and checks return addresses.
class URLParser {
  public:
    // No text gives no path and no items. With `decode` on, each item is stored
    // decoded (decodedString).
    explicit URLParser(std::optional<std::string_view> text, bool decode = false);

    // Everything between the first "//" and the first "?". No path when the part before
    // the "?" holds no "//" (a text beginning with "?" included).
    const std::optional<std::string>& path() const { return path_; }
    // Each query item as it stood, "key=value", in URL order. Runs of "&" and "?"
    // between items are skipped, so empty items vanish; a "?" or "=" inside an item
    // stays in it.
    const std::vector<std::string>& variables() const { return variables_; }

    // The rest of the first item that begins with `name` and "=" (case-sensitive); the
    // empty text when nothing follows the "="; no result when no item matches.
    std::optional<std::string> valueForVariable(std::string_view name) const;

    // "+" becomes a blank, then each %XX escape becomes the ISO 8859-1 character of
    // that byte. A "%" that does not begin two hexadecimal digits is kept as it is.
    static std::string decodedString(std::string_view text);

    // Whether the answer of a remote start may go to `url`: its scheme is one of the
    // partner schemes (exactly as configured), or it is an https URL whose host, as
    // ReturnAddress::webHost reads it, ends with "." and one of the maker's or the
    // partner's domains. An invalid URL, or one whose host could be read two ways, is not.
    static bool isValidRemoteStartReturnUrl(std::string_view url);

    // The addresses that isValidRemoteStartReturnUrl accepts from now on.
    static void setRemoteStartReturnAddresses(RemoteStartReturnAddresses addresses);
    static RemoteStartReturnAddresses remoteStartReturnAddresses();

    // "@URLParser [path = <path>; variable: <items>]"
    std::string description() const;

  private:
    std::optional<std::string> path_;
    std::vector<std::string> variables_;
};
