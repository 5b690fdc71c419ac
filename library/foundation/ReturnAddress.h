#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one rule for addresses the application opens on behalf of someone else: the answer
// to another app or a web page (a signed result that proves who the holder is), the
// return address such an answer goes to, and the page a web site's smart banner names.
// Every screen and the library ask here, so that the phone and the pad, and each road
// that hands an answer back, open the same addresses and no others.
class ReturnAddress {
  public:
    // The host of a web address (http or https) in lower case, read once from the address
    // exactly as it will be opened, as libcurl, Qt and a browser all read it. None when the
    // address is no valid URL, or when its host could be read two ways: an escape before
    // the path (decoding it may move the host), a label that is empty or longer than 63
    // characters or that begins or ends with "-", a number that is not a dotted IPv4
    // address as written by the book ("0x7f.1", "2130706433", "010.0.0.1", "example.123"),
    // or an IPv6 address not in its shortest form.
    static std::optional<std::string> webHost(std::string_view url);

    // Whether a signed answer may leave for `url`: an absolute https address whose host
    // webHost reads. Plain http would hand the answer to anyone on the way; file, data,
    // javascript or an address without a scheme would be read or run by the device itself.
    static bool mayCarryAnswer(std::string_view url);

    // The address the answer `answer` goes to: `returnAddress` with the query item
    // "signresponse" holding the upper-case hexadecimal ISO 8859-1 bytes of `answer`. None
    // when the address is missing or may not carry an answer, or when `answer` holds a
    // character ISO 8859-1 cannot: better no answer than a cut or misdirected one.
    static std::optional<std::string> answerAddress(const std::optional<std::string>& returnAddress,
                                                    std::string_view answer);

    // The return address the identification service confirms for a request: the one its
    // answer names (percent escapes decoded as ISO 8859-1, as the caller's own address is),
    // else, when it names none ("(null)" or nothing), the caller's address the request was
    // loaded with, which the service accepted with the request.
    static std::optional<std::string> confirmedAddress(
        const std::optional<std::string>& serviceAddress,
        const std::optional<std::string>& requestAddress);

    // Whether `url` is a page of the service on `domain`: https, with a host webHost reads
    // that is the domain itself or a host under it. An empty domain has no pages.
    static bool isServicePage(std::string_view url, std::string_view domain);

    // The name a person knows the app behind `address` by, as the screens that lead back
    // to it write it ("Gå til %@ app"). A web address (http or https) is named by its site,
    // since its scheme would name every caller "https": "Rezerazu" for a host of the
    // partner operator's own domains (URLParser::remoteStartReturnAddresses), else the
    // label of the host that was registered ("nettbutikk" of https://www.nettbutikk.no/x),
    // or the host itself where it is an IP address or where that label is the partner's
    // name registered elsewhere ("rezerazu.tk"). Any other address is "Rezerazu" when its
    // scheme is one of the partner's own apps, else its scheme as written (in lower case
    // where it is that name). Percent escapes are read first (as ISO 8859-1), as for the
    // address the answer goes to. Empty for an address without a scheme or a web address
    // without a host webHost reads: a name read from a host the answer may not go to would
    // mislead.
    static std::string callerName(std::string_view address);
};
