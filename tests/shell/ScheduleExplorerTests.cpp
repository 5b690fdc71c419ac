// The schedule explorer: a pushed request on an enrolled phone, and on a pad shared by two
// people (each with a checked card and money on the own account, when the schedule moves
// money), walked by a schedule drawn from a seed: taps, keys, the right PIN and a wrong one on what
// the window offers; pushes, two at once too, late or lost, and a web page's or another app's
// request that starts the window again; the service's answers held, let go in order or one out of
// order, dropped or lost with a killed service; one exchange spoiled on the wire, or up to three in
// a row; one exchange slowed on the wire (a push meeting it on its way, or not), or every
// exchange for an event or two; the window closed and started again; "Logg ut", its exchange
// spoiled or not; "Hente penger" and "Tilbakeføre penger", their answer held (a push at once, or
// later) or lost with the road back spoiled, the person walking first to where a transfer starts;
// on the pad picking, switching ("Bytt bruker") and removing a person; an assignment expiring; the
// service ending a person's activation; an approval whose answer is lost while a newer
// assignment waits for its person, or its own or the person's waiting one has run out, also
// as "Hent oppdrag" or the offer ("Bekreft oppdrag") opens it; a cancel whose answer is lost,
// the person's own or a push's; people leaving and coming while something is kept; "Nei" at
// the offer; a link handed to the running window; a refused pay-back; and, written only, a
// made-up record of a request the service never had. Once the service answers again, and the
// network carries every exchange:
//   - each thing the window said of a request (a result screen, an alert, the address it
//     opened for a web page or an app) agreed with what the service had recorded when it was
//     said, and the last one with what the service records at the end; words that name
//     their request, learnt outcomes among them, with what the service holds of that one;
//   - on the pad, every sentence about a request was told to its own person, never over the
//     picker but for the push's words of the approval it took away;
//   - what the window said it did not know was told once the service decided, to its person
//     at their home;
//   - words said before a new request's approval or the picker asking came that still stand
//     over it are true of it, and a form told that nothing is left to answer takes no PIN;
//   - what ended a request is told as the service records it, the person's own cancel
//     included; a request a push ended over a working network ends cancelled; one whose own
//     push came while it was open is not told as ended by a new request;
//   - every transfer the service made was told as made to its own person (at the latest at
//     their home, reached from the pad's picker or a login as that person would), none told
//     otherwise, the push's "no money moved" included, none told over no person's home, and
//     none went out while one the service made for that person was untold;
//   - no pushed payment moved money twice, and no assignment was approved that the PIN was
//     not typed over;
//   - after a "Logg ut", no later start or pick opened that person's home without the PIN;
//   - a way on (a home, a login, the picker) is reached within a few presses, more for each
//     request still waiting;
//   - "Prøv igjen" on the no-connection screen asked the service itself, before the
//     screen's own timer could;
//   - no window's delegate or secure manager outlived the seed, and nothing crashed.
// A window closed in the middle of a request closes as it hears its connections end: torn
// down with an exchange open, a window in this process would keep what waits for it.
// Each failure names its seed and schedule, so that it can be walked again:
//
//     VAZ_EXPLORE_SEEDS=17 VAZ_EXPLORE_DEVICE=pad shell_tests
//     --gtest_filter='ScheduleExplorer.TheSeedsAskedFor'
//
// VAZ_EXPLORE_SEEDS takes one seed or a range "FIRST-LAST"; VAZ_EXPLORE_DEVICE "phone",
// "pad" or both when unset; VAZ_EXPLORE_LENGTH how many events each schedule has (5 to 12,
// drawn, when unset); VAZ_EXPLORE_SCHEDULE a schedule written as a trace prints it
// ("tap(3) push(1) ..."), walked instead of the drawn one (the seed still picks the first
// request); VAZ_EXPLORE_TRACE prints the walk of a seed that passes too; VAZ_EXPLORE_WIRELOG
// each exchange as the wire relay saw it; VAZ_EXPLORE_PICTURES names a folder where a picture
// of the window is saved after each event.
// scripts/explore.sh runs as many as a person asks for.

#include <QAbstractButton>
#include <QApplication>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string_view>

#include "AlertView.h"
#include "Application.h"
#include "Base64.h"
#include "BiometricPrompt.h"
#include "CDUser.h"
#include "CardUtil.h"
#include "CommonUtil.h"
#include "Control.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "EnrolledDeviceTest.h"
#include "ErrorHandler.h"
#include "EventWait.h"
#include "HeldReplies.h"
#include "HttpClient.h"
#include "IdSuccessVC.h"
#include "IdentificationAppToAppVC.h"
#include "IdentificationBaseVC.h"
#include "IdentificationService.h"
#include "IdentificationVC.h"
#include "IdentificationWebVC.h"
#include "InterruptedApproval.h"
#include "KeptApprovalOutcomes.h"
#include "Keyboard.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "Popup.h"
#include "QXDepositViewController.h"
#include "QXFetchFundsViewController.h"
#include "QXNoConnectionViewController.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "QXiPadMenuButton.h"
#include "QXiPadRootViewController.h"
#include "QxidUtils.h"
#include "RecordingWebBackend.h"
#include "Responder.h"
#include "ServicePages.h"
#include "SettingsManager.h"
#include "ShellTestSupport.h"
#include "StartupVC.h"
#include "TestServiceEnvironment.h"
#include "TransferWatch.h"
#include "UserManager.h"
#include "UsersVC.h"
#include "WalletTexts.h"
#include "WalletViewController.h"
#include "WebForms.h"
#include "Window.h"
#include "WireRelay.h"
#include "catalogue/IdentificationMessages.h"

namespace {

using devserver::Assignment;
using devserver::PlacedSignRequest;

constexpr const char* kPin = "2580";
constexpr const char* kWrongPin = "1111";
constexpr const char* kProductionServerHost = "vaza.dazodoz.no";
constexpr const char* kWebHost = "id.dazodoz.no";
constexpr const char* kCardNumber = "4925000000001234";
constexpr const char* kCardExpiry = "1229";
constexpr const char* kCardCode = "123";
// What the fetch form says once the service has made the fetch.
constexpr const char* kFetchedText = "Pengene er tilgjengelig på din Dazodozkonto.";

struct Holder {
    const char* id;
    const char* mobile;
};
constexpr Holder kHolders[] = {{"15057010077", "91234567"}, {"01017012343", "41234567"}};

enum class Device { Phone, Pad };

// How long a person owed news stays at their home before it is judged: a few times the
// window's own wait before it asks again (DazodozRozodeVazAppDelegate::kLookUpRetrySeconds).
constexpr double kStayAtHomeSeconds = 5.0;

// Which of the binary service's exchanges after a transfer form's OK is the transfer's own:
// the reads right before it (the balance, then the transactions) take two each, and its
// session's one.
constexpr std::size_t kTransfersOwnExchange = 5;

// What the network does to one exchange.
constexpr WireRelay::Fault kWireFaults[] = {
    WireRelay::Fault::DropAfterTheService, WireRelay::Fault::DropBeforeTheService,
    WireRelay::Fault::Answer500, WireRelay::Fault::AnswerEmpty};

// What a person, the network or the service does next.
enum class Kind {
    Tap,
    Escape,
    PinAndEnter,
    WrongPin,
    Push,
    Web,
    App,
    Hold,
    LetGo,
    ReleaseOne,
    Drop,
    Kill,
    Restart,
    LogOut,
    Pick,
    Switch,
    Remove,
    Expire,
    EndActivation,
    Wire,
    WireChain,
    Pushes,
    LogOutFaulted,
    Fetch,
    PayBack,
    LatePush,
    LostPush,
    TransferLost,
    Delay,
    ApprovalLost,
    CardPayment,
    OfferedApprovalLost,
    CancelLost,
    Leave,
    OfferDeclined,
    RunningLink,
    RefusedTransfer,
    ForgedRecord,
};

struct KindInfo {
    Kind kind;
    const char* name;
    // How often it is drawn on a phone and on a pad (the person's own hands come more often
    // than the network's turns; a pad's picker only on the pad).
    std::uint32_t phoneWeight;
    std::uint32_t padWeight;
};
constexpr KindInfo kKinds[] = {
    {Kind::Tap, "tap", 3, 3},
    {Kind::Escape, "escape", 2, 2},
    {Kind::PinAndEnter, "pin+enter", 3, 3},
    {Kind::WrongPin, "wrong-pin", 1, 1},
    {Kind::Push, "push", 2, 2},
    {Kind::Web, "web", 1, 1},
    {Kind::App, "app", 1, 1},
    {Kind::Hold, "hold", 2, 2},
    {Kind::LetGo, "let-go", 1, 1},
    {Kind::ReleaseOne, "release-one", 2, 2},
    {Kind::Drop, "drop", 2, 2},
    {Kind::Kill, "kill", 1, 1},
    {Kind::Restart, "restart", 1, 1},
    {Kind::LogOut, "log-out", 2, 2},
    {Kind::Pick, "pick", 0, 1},
    {Kind::Switch, "switch", 0, 2},
    {Kind::Remove, "remove", 0, 1},
    {Kind::Expire, "expire", 1, 1},
    {Kind::EndActivation, "end-activation", 1, 1},
    {Kind::Wire, "wire", 2, 2},
    // The events that must meet to show a fault, drawn as one: a fault on the road back
    // from a lost answer (up to three exchanges in a row), two pushes while the open
    // approval ends, a logout the network spoils.
    {Kind::WireChain, "wire-chain", 1, 1},
    {Kind::Pushes, "pushes", 1, 1},
    {Kind::LogOutFaulted, "log-out-faulted", 1, 1},
    // Money fetched from the card or paid back, from the home or on the form.
    {Kind::Fetch, "fetch", 2, 2},
    {Kind::PayBack, "pay-back", 1, 1},
    // A push that comes some events late, or never: the service holds the assignment all
    // the same, so that a fetch again may meet it in place of the one asked for.
    {Kind::LatePush, "late-push", 1, 1},
    {Kind::LostPush, "lost-push", 1, 1},
    // A fetch or a pay-back whose answer is lost after the service moved the money, with
    // one or two more exchanges spoiled on its road back.
    {Kind::TransferLost, "transfer-lost", 3, 3},
    // The network slows: one exchange waits on its way, a push coming at once or not, or
    // every exchange does for an event or two.
    {Kind::Delay, "delay", 1, 1},
    // An approval whose answer is lost while a newer assignment waits for its person, or
    // while its own, or the person's waiting one, has gone.
    {Kind::ApprovalLost, "approval-lost", 1, 1},
    // A payment with the person's card somewhere else moves their own account. Drawn only
    // inside a lost transfer, behind its open form or between the transfer and its look-up;
    // a written schedule may name it on its own.
    {Kind::CardPayment, "card-payment", 0, 0},
    // The same, on an approval of the person's waiting assignment as "Hent oppdrag" or the
    // start's (or the pad's pick's) "Bekreft oppdrag" opens it: made first, its push lost.
    {Kind::OfferedApprovalLost, "offered-approval-lost", 1, 1},
    // A cancel whose answer is lost before or after the service acted: the person's own
    // "Avbryt", or a push's (for the approval's person or, on the pad, the other).
    {Kind::CancelLost, "cancel-lost", 1, 1},
    // The person leaves and someone comes: on the pad "Logg ut" at a home or "Bytt bruker" at
    // a login, and the other person picked and logged in, or left at their login; on the
    // phone "Logg ut" and the PIN.
    {Kind::Leave, "leave", 1, 2},
    // A new assignment for the person, its push lost, and the window started again: "Nei" at
    // the start's (or the pick's) offer of it; an open approval lost first, so that another
    // request is kept as the person declines.
    {Kind::OfferDeclined, "offer-declined", 1, 1},
    // A web page's or an app's link handed to the running window, which takes one only as it
    // starts and says so.
    {Kind::RunningLink, "running-link", 1, 1},
    // A pay-back larger than the account, which the service refuses; a push at once or not.
    {Kind::RefusedTransfer, "refused-transfer", 1, 1},
    // A made-up record of an approval whose outcome is not known, for a request the service
    // never had, in the person's data folder, and the window started again: only a written
    // schedule names it.
    {Kind::ForgedRecord, "forged-record", 0, 0},
};

const char* nameOf(Kind kind) {
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind) return info.name;
    }
    return "?";
}

struct Event {
    Kind kind;
    // Which of the offered controls, which person, which exchange: taken modulo what there
    // is when the event comes.
    std::uint32_t pick = 0;
};

// The draw of a schedule, the same on every machine and standard library.
class Draw {
  public:
    explicit Draw(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }

  private:
    std::mt19937 engine_;
};

// How many events a drawn schedule has: VAZ_EXPLORE_LENGTH, or none for the drawn 5 to 12.
std::optional<std::size_t> askedLength() {
    const char* text = std::getenv("VAZ_EXPLORE_LENGTH");
    if (!text || !*text) return std::nullopt;
    return static_cast<std::size_t>(std::stoul(text));
}

std::vector<Event> drawSchedule(std::uint32_t seed, Device device) {
    std::uint32_t total = 0;
    const auto weight = [device](const KindInfo& info) {
        return device == Device::Phone ? info.phoneWeight : info.padWeight;
    };
    for (const KindInfo& info : kKinds) total += weight(info);
    Draw draw(seed);
    std::vector<Event> schedule(5 + draw.below(8));
    if (const auto length = askedLength()) schedule.resize(*length);
    for (Event& event : schedule) {
        std::uint32_t at = draw.below(total);
        for (const KindInfo& info : kKinds) {
            if (at < weight(info)) {
                event.kind = info.kind;
                break;
            }
            at -= weight(info);
        }
        event.pick = draw.below(1000);
    }
    return schedule;
}

std::string describe(const std::vector<Event>& schedule) {
    std::ostringstream out;
    for (const Event& event : schedule) out << nameOf(event.kind) << "(" << event.pick << ") ";
    return out.str();
}

// A schedule as describe() writes it; none, with the word it could not read in `error`, for
// one it cannot read.
std::optional<std::vector<Event>> readSchedule(const std::string& text, std::string& error) {
    std::vector<Event> schedule;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const auto open = word.find('(');
        const auto close = word.find(')');
        const KindInfo* found = nullptr;
        if (open != std::string::npos && close == word.size() - 1 && close > open + 1) {
            for (const KindInfo& info : kKinds) {
                if (word.substr(0, open) == info.name) found = &info;
            }
        }
        const std::string digits =
            found ? word.substr(open + 1, close - open - 1) : std::string("x");
        if (!found || !std::all_of(digits.begin(), digits.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            error = word;
            return std::nullopt;
        }
        schedule.push_back({found->kind, static_cast<std::uint32_t>(std::stoul(digits))});
    }
    return schedule;
}

// What the window told of a request's outcome.
enum class Told {
    Approved,
    Cancelled,
    // The request could not be cancelled: it still waits.
    NotCancelled,
    // The window said that it does not know (a cancel or an approval not confirmed).
    Unknown,
    // Learnt later: it was not approved, and still waits (it opens again).
    StillWaits,
    // Learnt later: it was not approved before its time ran out.
    ExpiredUnanswered,
};

const char* nameOf(Told told) {
    switch (told) {
        case Told::Approved:
            return "approved";
        case Told::Cancelled:
            return "cancelled";
        case Told::NotCancelled:
            return "not cancelled";
        case Told::Unknown:
            return "not known";
        case Told::StillWaits:
            return "still waiting";
        case Told::ExpiredUnanswered:
            return "run out unanswered";
    }
    return "?";
}

// What the service records of a request.
enum class Recorded { Pending, Approved, Cancelled };

const char* nameOf(Recorded recorded) {
    switch (recorded) {
        case Recorded::Pending:
            return "pending";
        case Recorded::Approved:
            return "approved";
        case Recorded::Cancelled:
            return "cancelled";
    }
    return "?";
}

// Whether `told` agrees with the service's record: `then`, when it was said (`expiredThen`:
// its time had run out there), and, for the last thing said, `atEnd` (none for a statement
// that was not the last).
bool agrees(Told told, Recorded then, bool expiredThen, std::optional<Recorded> atEnd) {
    switch (told) {
        case Told::Approved:
            return then == Recorded::Approved;
        case Told::Cancelled:
            return then == Recorded::Cancelled;
        case Told::NotCancelled:
            // Said last, nothing came after that could have ended it.
            return then != Recorded::Cancelled && (!atEnd || *atEnd == Recorded::Pending);
        case Told::Unknown:
            return true;
        case Told::StillWaits:
            return then == Recorded::Pending && !expiredThen &&
                   (!atEnd || *atEnd == Recorded::Pending);
        case Told::ExpiredUnanswered:
            return then == Recorded::Pending && expiredThen;
    }
    return false;
}

bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The person's own cancel is told naming the request ("Betalingen «...» på NOK 125,50 ...",
// "Forespørselen «...» ..."), or in the plain words where the request has no name: each form
// is judged alike.
bool tellsNotCancelled(const std::string& message) {
    return message == InterruptedApproval::kNotCancelledText ||
           endsWith(message, " kunne ikke avbrytes.") ||
           endsWith(message, " kunne ikke avbrytes. Den åpnes igjen, så du kan svare på den.");
}
bool tellsCancelUnconfirmed(const std::string& message) {
    return message == InterruptedApproval::kCancelUnconfirmedText ||
           (message.rfind("Vi fikk ikke bekreftet at ", 0) == 0 &&
            endsWith(message, " ble avbrutt."));
}
bool tellsApprovedBeforeCancel(const std::string& message) {
    return message == InterruptedApproval::kApprovedBeforeCancelText ||
           endsWith(message, " ble godkjent før den kunne avbrytes.");
}

// What a push ended is told, once learnt later, naming the request where it has a name
// ("Forespørselen «...» ble godkjent før det nye oppdraget kom inn."), else in the plain words.
bool tellsEndedByPush(const std::string& message) {
    return message == DazodozRozodeVazAppDelegate::kOpenRequestEndedText ||
           (message.find(" «") != std::string::npos &&
            endsWith(message, " ble avbrutt fordi et nytt oppdrag kom inn."));
}
bool tellsApprovedBeforePush(const std::string& message) {
    return message == DazodozRozodeVazAppDelegate::kOpenRequestApprovedText ||
           (message.find(" «") != std::string::npos &&
            endsWith(message, " ble godkjent før det nye oppdraget kom inn."));
}

// The request's own text the words name between « and », if they name one.
std::optional<std::string> namedIn(const std::string& message) {
    const auto open = message.find("«");
    if (open == std::string::npos) return std::nullopt;
    const auto from = open + std::string_view("«").size();
    const auto close = message.find("»", from);
    if (close == std::string::npos) return std::nullopt;
    return message.substr(from, close - from);
}

// The alert texts that tell of the request whose approval a push ended.
bool tellsOfAnInterruptedRequest(const std::string& message) {
    return tellsEndedByPush(message) || tellsApprovedBeforePush(message) ||
           tellsNotCancelled(message) || tellsCancelUnconfirmed(message);
}

// What the service recorded of a request whose approval's answer was lost on its own form
// (or whose window closed before it came), learnt later and told at its person's home in the
// request's own words: "Betalingen «...» på NOK 125,01 ble godkjent.", "... ble ikke godkjent.
// Den åpnes igjen, så du kan svare på den.", "... ble ikke godkjent før den utløp.", "...
// ble avbrutt." (a web page's or an app's: "... ble ikke godkjent, og den er nå avbrutt.
// Start på nytt fra butikken."). Only words that name their request are such words.
std::optional<Told> toldAsLearnt(const std::string& message) {
    if (!namedIn(message)) return std::nullopt;
    if (endsWith(message, " ble godkjent.")) return Told::Approved;
    if (endsWith(message, " ble ikke godkjent. Den åpnes igjen, så du kan svare på den."))
        return Told::StillWaits;
    if (endsWith(message, " ble ikke godkjent før den utløp.")) return Told::ExpiredUnanswered;
    if (endsWith(message,
                 " ble ikke godkjent, og den er nå avbrutt. Start på nytt fra butikken.") ||
        (endsWith(message, " ble avbrutt.") && !tellsCancelUnconfirmed(message)))
        return Told::Cancelled;
    return std::nullopt;
}

// The alert texts that tell a request's outcome; others are logged, not judged.
std::optional<Told> toldByAlert(const std::string& message) {
    if (message == IdentificationVC::kCancelledText ||
        message == QXSDaruIdentityRequest::kCancelledText || tellsEndedByPush(message)) {
        return Told::Cancelled;
    }
    if (tellsApprovedBeforePush(message) || tellsApprovedBeforeCancel(message)) {
        return Told::Approved;
    }
    if (tellsNotCancelled(message)) return Told::NotCancelled;
    if (tellsCancelUnconfirmed(message) || message == AnswerOnItsWay::kOutcomeUnknownText ||
        message == IdentificationVC::kOutcomeNotKnownYetText) {
        return Told::Unknown;
    }
    return toldAsLearnt(message);
}

// The amount words about a payment name ("Betalingen «...» på NOK 125,01 ..."), as written.
std::optional<std::string> amountNamedIn(const std::string& message) {
    const auto close = message.find("» på ");
    if (close == std::string::npos) return std::nullopt;
    const auto from = close + std::string_view("» på ").size();
    const auto end = message.find(' ', message.find(' ', from) + 1);
    return message.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// An amount in øre as the window writes one: "NOK 125,01".
std::string writtenAmount(std::int64_t ore) {
    const std::int64_t hundredths = ore % 100;
    return "NOK " + std::to_string(ore / 100) + (hundredths < 10 ? ",0" : ",") +
           std::to_string(hundredths);
}

// The ways on a person looks for on a request's road, by title; a pad's person by name.
const std::vector<std::string> kWaysOn = {"Avbryt",       "Bekreft",    "Lukk",       "OK",
                                          "Tilbake",      "Prøv igjen", "Nei",        "Ja",
                                          "Hent oppdrag", "Senere",     "Bytt bruker"};

enum class Source { Push, Web, App };

const char* nameOf(Source source) {
    switch (source) {
        case Source::Push:
            return "pushed";
        case Source::Web:
            return "web page's";
        case Source::App:
            return "app's";
    }
    return "?";
}

// One thing the window said of a request, and what the service had recorded then.
struct Statement {
    Told told;
    Recorded then;
    std::string how;
    // Its time had run out at the service when it was said.
    bool expiredThen = false;
};

struct Request {
    Source source = Source::Push;
    // The assignment's or the placed request's id at the service.
    std::string id;
    // What the window shows of it: each request's own.
    std::string text;
    // A pushed request's person; a web page's or an app's, the person who first had its
    // form before them (see `answered`).
    std::size_t holder = 0;
    // A web page's or an app's request has a person once its form showed it to someone.
    bool answered = false;
    bool payment = false;
    // A payment's amount in øre: each request's own, so that words naming one say which.
    std::int64_t amount = 0;
    // A push's payload as the window keeps it (hexadecimal text), and as the push carries it.
    std::string payload;
    std::string pushed;
    // Where a web page's browser or a calling app is sent when it ends.
    std::string address;
    std::vector<Statement> statements;
    // Its screen showed it to the person at some point, or the pad's picker asked who
    // answers it.
    bool seen = false;
    // How many times the window had started when it came: a push, or the link of a web page
    // or an app.
    std::size_t window = 0;
    // The window said that its person's activation has ended here.
    bool cannotBeAnsweredTold = false;
    // Its time ran out at the service.
    bool expired = false;
    // Its push never came: the window may meet it only by asking the service itself.
    bool pushLost = false;
    // The person's own press closed its approval after the window last said something of
    // it: a cancel the service may take since, and the window need not tell.
    bool closedByPressSinceTold = false;
    // The window closed while what ended it was not told (or while it still waited), and
    // it was not shown again since: the window that could have told it is gone.
    bool leftUntoldByAClosedWindow = false;
    // A web page's or an app's request open when the service ended the activation of the
    // person answering it.
    bool answererEnded = false;
    // Its own push came while its approval was open (fetched before the push came), and no
    // other push has ended that approval since: nothing ended it, and no alert may say a new
    // request did.
    bool pushedAgainWhileOpen = false;
    // Its link was handed to the running window, which does not take it.
    bool handedToARunningWindow = false;
    // Its approval's answer was lost, and then a push's cancel's: the window said it knew
    // the outcome of neither. The binary service says of such an assignment only that it
    // no longer waits, whichever of the two ended it, so "not known" stays true for good.
    bool approvalAndCancelLost = false;
};

// A push that ended the approvals open in the window: the requests they held, of which the
// alert that follows tells.
struct Interruption {
    std::size_t push;
    std::vector<std::size_t> requests;
    bool told = false;
    // The push's router has shown (or a later push's has): the approvals it ended have
    // ended, and the alert that tells of them, if any, came as the router did.
    bool passed = false;
    std::weak_ptr<ui::Popup> alert;
    // Nothing held or spoiled the network as the push came: the requests it ended must end
    // cancelled at the service (or approved, if their approval had gone through).
    bool overAWorkingNetwork = false;
    // What it told was that the outcome is not known: the window asks the service again once
    // no request is on its way, and tells what it recorded then, as after a push.
    bool toldNotKnown = false;
};

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class ScheduleExplorer : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        RecordingWebBackend::install();
        ui::BiometricPrompt::setShared(biometrics);
    }
    void TearDown() override {
        held.reset();
        wire.reset();
        expectNoExchangeLeftOpen();
        finish();
        ui::BiometricPrompt::setShared(nullptr);
        RecordingWebBackend::uninstall();
        env.reset();
    }

    // A fresh device at home: a phone whose holder is logged in, or a pad whose two people
    // are, with the first one's home shown.
    // With `withMoney`, each person has a checked card and money (for schedules that move
    // money; the others spare the exchanges).
    void startAtHome(Device device, bool withMoney) {
        held.reset();
        wire.reset();
        // The last seed's exchanges end first: torn down open, they would keep what waits
        // for them.
        expectNoExchangeLeftOpen("the last seed's end");
        finish();
        env.reset();
        startOver(device == Device::Pad);
        env = std::make_unique<TestServiceEnvironment>("PROD");
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", env->resourceFolder() / "images",
                              std::filesystem::copy_options::recursive);
        for (const char* page : {"infopage-template.html", "infopage_main.html"}) {
            std::filesystem::copy_file(std::filesystem::path(VAZ_SOURCE_DIR "/resources") / page,
                                       env->resourceFolder() / page);
        }
        UserManager::setupUsesCoreData(true);
        device_ = device;
        people_ = device == Device::Pad ? 2 : 1;
        requests_.clear();
        windowStarts_ = 0;
        atHomeInWindow_.assign(people_, 0);
        interruptions_.clear();
        latePushes_.clear();
        pinTypedOn_.clear();
        pinOnARequestNotCome_ = false;
        knownPopups_.clear();
        raised_.clear();
        nothingToAnswer_.clear();
        countedResults_.clear();
        lastShown_.reset();
        lastOpen_.clear();
        pressedOn_.reset();
        cancelPressedOn_.reset();
        closedByPress_.clear();
        lastPopup_.reset();
        loggedOut_.assign(people_, false);
        ended_.assign(people_, false);
        removed_.assign(people_, false);
        homeWithoutPinSeen_ = false;
        holding_ = false;
        slowEventsLeft_ = 0;
        delaysArmed_ = 0;
        delaysOnItsWay_ = 0;
        reached_.clear();
        eventsWalked_ = 0;
        trace_.str("");
        for (std::size_t i = 0; i < people_; ++i) {
            ASSERT_NO_FATAL_FAILURE(enrolAndLogIn(*env, kHolders[i].id, kHolders[i].mobile, kPin));
            if (withMoney) {
                ASSERT_NO_FATAL_FAILURE(giveCardAndMoney(i));
            }
        }
        transfersKnown_.clear();
        for (const std::int32_t type :
             {devserver::WalletTransaction::kWithdrawal, devserver::WalletTransaction::kPayback})
            transfersBefore_[type] = transfersRecorded(type);
        transfersKnownBefore_ = transfersKnown_;
        toldMoved_.clear();
        moneyAlert_.reset();
        movedTwiceSeen_ = false;
        SettingsManager::setTouchIdEnabled(false);
        launch(std::nullopt);
        windows_.clear();
        noteWindow();
        names_.clear();
        if (device == Device::Pad) {
            ASSERT_TRUE(waitFor([&] { return chain() == std::vector<std::string>{"UsersVC"}; }))
                << testing::PrintToString(chain());
            settle();
            const auto users = UserManager::sharedManager()->getAllUsers().value_or(
                std::vector<std::shared_ptr<CDUser>>{});
            ASSERT_EQ(users.size(), 2u);
            for (const auto& user : users) names_.push_back(user->commonName.value_or(""));
            ASSERT_TRUE(harness->tap(names_[0]));
        }
        ASSERT_TRUE(waitFor([&] { return atHome() && !QXSRequest::hasUnfinishedRequests(); }))
            << testing::PrintToString(chain());
        settle();
        // The network between the window and the service, and the service's own hold on its
        // replies.
        wire = std::make_unique<WireRelay>(*env);
        // The relay sets the idle bound of a kept connection for a request that acts to seven
        // seconds, for tests that fault an exchange on the connection it was meant for. Faults
        // here name an exchange by its path and place, whatever connection carries it, and the
        // wire's delays must meet the client as it runs everywhere: with the product's bound.
        HttpClient::setActingKeptIdleForTesting(std::nullopt);
        if (std::getenv("VAZ_EXPLORE_WIRELOG"))
            wire->setLog(
                [](const std::string& line) { std::cerr << "WIRE " << line << std::endl; });
        held = std::make_unique<HeldReplies>(*env, kProductionServerHost);
        held->release();
        openedSeen_ = launcher->opened.size();
        approvalsBefore_ = approvalsTaken();
    }

    // The person's card, registered and checked in the browser, and 1 000 kr fetched with
    // it, through the service alone: the wallet's roads then have a card to fetch from and
    // money to pay back.
    void giveCardAndMoney(std::size_t person) {
        auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
        auto screen = std::make_shared<RecordingScreen>();
        const auto user = env->service().enrolledUser(kHolders[person].id);
        ASSERT_TRUE(user);
        manager->createSetCreditcardInfoRequestWithCardNumber(kCardNumber, kCardExpiry, kPin,
                                                              user->npsAccount, screen);
        manager->createCreditcardInfoRequestWithDelegate(screen);
        ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }))
            << "waited for the card's registration";
        const auto* info = screen->lastReply<VazaMid2GetCreditCardInfoRespMsg>();
        ASSERT_NE(info, nullptr) << screen->firstError();
        std::string hash = CardUtil::generateHashWithCard(info->creditcardNumber.value_or(""),
                                                          info->expiryDate.value_or(""));
        for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto address = CommonUtil::generateVerficationUrl(
            manager->getQXServerDomain(), hash, user->dazodozId,
            "ridizavodurirav://verifycard3d?openscreen=fetchfund");
        ASSERT_TRUE(address);
        ASSERT_TRUE(confirmCardCheck(*address));
        manager->createWithdrawRequestWithAmount(100000, std::string_view(kCardCode), std::nullopt,
                                                 std::nullopt, kPin, screen);
        ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }))
            << "waited for the first fetch";
        const auto wallet = env->service().wallet(kHolders[person].id);
        ASSERT_TRUE(wallet && wallet->balance == 100000) << screen->firstError();
    }

    // How many transfers of `type` (money fetched, money paid back) the service records for
    // the people here; for a person the service no longer knows, as many as it last did.
    std::size_t transfersRecorded(std::int32_t type) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < people_; ++i) {
            std::size_t& known = transfersKnown_[{i, type}];
            if (const auto wallet = env->service().wallet(kHolders[i].id)) {
                known = static_cast<std::size_t>(
                    std::count_if(wallet->transactions.begin(), wallet->transactions.end(),
                                  [&](const auto& t) { return t.type == type; }));
            }
            count += known;
        }
        return count;
    }
    // Those since the seed began.
    std::size_t transfersMoved(std::int32_t type) {
        return transfersRecorded(type) - transfersBefore_.at(type);
    }
    // Those since the seed began for the people who can still hear of them here: one whose
    // activation the service ended, or who was removed, has no home on this device left
    // where their transfer could be told, as no request of theirs could be answered.
    std::size_t transfersMovedForThoseHere(std::int32_t type) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < people_; ++i) {
            if (!ended_[i] && !removed_[i]) count += transfersMovedFor(i, type);
        }
        return count;
    }
    // Those since the seed began for `person`.
    std::size_t transfersMovedFor(std::size_t person, std::int32_t type) {
        transfersRecorded(type);
        return transfersKnown_[{person, type}] - transfersKnownBefore_[{person, type}];
    }
    // Those the window told `person` as made.
    std::size_t toldMovedTo(std::size_t person, std::int32_t type) const {
        const auto told = toldMoved_.find({person, type});
        return told == toldMoved_.end() ? 0 : told->second;
    }
    std::size_t toldMovedOf(std::int32_t type) const {
        std::size_t count = 0;
        for (std::size_t i = 0; i < people_; ++i) count += toldMovedTo(i, type);
        return count;
    }
    // How many transfers the service made for `person` that the window has not told them.
    std::size_t transfersUntoldFor(std::size_t person) {
        std::size_t untold = 0;
        for (const auto type :
             {devserver::WalletTransaction::kWithdrawal, devserver::WalletTransaction::kPayback}) {
            const std::size_t moved = transfersMovedFor(person, type);
            const std::size_t told = toldMovedTo(person, type);
            untold += moved > told ? moved - told : 0;
        }
        return untold;
    }
    // The person a sentence about money is said to now: the phone's holder; on the pad, the
    // person whose home stands under it (a form in its panel, their login or a screen over
    // it), and nobody over the picker or a router on its way to it.
    std::optional<std::size_t> moneyToldTo() const {
        if (device_ == Device::Phone) return 0;
        const auto names = chain();
        if (names.empty() || names.front() != "QXiPadRootViewController") return std::nullopt;
        return currentPerson();
    }

    // Every screen in the window, those under a navigation controller's top too, grouped by
    // what is presented: a request's screens and its result share a group.
    std::vector<std::vector<std::shared_ptr<ui::ViewController>>> screenGroups() const {
        std::vector<std::vector<std::shared_ptr<ui::ViewController>>> groups;
        if (!ui::Application::shared().hasWindow()) return groups;
        for (const auto& screen : ui::Application::shared().window().presentationChain()) {
            if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen)) {
                groups.push_back(navigation->viewControllers());
                groups.back().insert(groups.back().begin(), screen);
            } else {
                groups.push_back({screen});
            }
        }
        return groups;
    }

    // The request a screen asks about: by its text, or, for a pushed request whose text has
    // not come yet, by the payload it was opened with.
    std::optional<std::size_t> requestOf(const std::shared_ptr<ui::ViewController>& screen) const {
        std::shared_ptr<QXSignRequest> request;
        std::optional<std::string> payload;
        if (auto identification = std::dynamic_pointer_cast<IdentificationBaseVC>(screen)) {
            request = identification->signRequest();
            payload = identification->cc2RequestString();
        } else if (auto form = std::dynamic_pointer_cast<QXSignRequestVC>(screen)) {
            request = form->signRequest();
        } else {
            return std::nullopt;
        }
        if (request && request->text) {
            for (std::size_t i = 0; i < requests_.size(); ++i) {
                if (requests_[i].text == *request->text) return i;
            }
        }
        if (payload) return pushOf(*payload);
        return std::nullopt;
    }

    // A link's request is the one the window started with last.
    void markLatestLinkSeen() {
        for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
            if (it->source == Source::Push || it->window != windowStarts_ ||
                it->handedToARunningWindow)
                continue;
            it->seen = true;
            return;
        }
    }

    // Whether `screen` shows its request's own text, not only a sign of it on its way.
    static bool showsItsText(const std::shared_ptr<ui::ViewController>& screen) {
        std::shared_ptr<QXSignRequest> request;
        if (auto identification = std::dynamic_pointer_cast<IdentificationBaseVC>(screen)) {
            request = identification->signRequest();
        } else if (auto form = std::dynamic_pointer_cast<QXSignRequestVC>(screen)) {
            request = form->signRequest();
        }
        return request && request->text;
    }

    std::optional<std::size_t> pushOf(const std::string& payload) const {
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            if (requests_[i].source == Source::Push && requests_[i].payload == upper(payload))
                return i;
        }
        return std::nullopt;
    }

    // The requests whose approval screens are in the window now, in order; with
    // `withResultsShown` false, not those whose result screen stands over them.
    std::vector<std::size_t> openRequests(bool withResultsShown = true) const {
        std::vector<std::size_t> open;
        for (const auto& group : screenGroups()) {
            if (!withResultsShown && std::dynamic_pointer_cast<IdSuccessVC>(group.back())) continue;
            for (const auto& screen : group) {
                const auto request = requestOf(screen);
                if (request && std::find(open.begin(), open.end(), *request) == open.end())
                    open.push_back(*request);
            }
        }
        return open;
    }

    // The pushed requests the window is taking up: the router's payload, and those of the
    // approvals it opened.
    // Ties the alert an interrupting push raises to it. The push's router and its alert come
    // in one step, once the approvals it ended have ended; pushes end them in the order they
    // came, and alerts wait behind one another. So the alerts of interrupted requests that
    // are new since the last look belong, in order, to the pushes whose routers have come
    // since; a push that brought none had nothing to tell.
    void noteInterruptionAlerts() {
        const auto routed = routedPushes();
        std::optional<std::size_t> latest;
        for (std::size_t i = 0; i < interruptions_.size(); ++i) {
            if (std::find(routed.begin(), routed.end(), interruptions_[i].push) != routed.end())
                latest = i;
        }
        std::vector<Interruption*> passed;
        for (std::size_t i = 0; latest && i <= *latest; ++i) {
            Interruption& interruption = interruptions_[i];
            if (interruption.passed) continue;
            interruption.passed = true;
            if (!interruption.requests.empty()) passed.push_back(&interruption);
        }
        std::vector<std::shared_ptr<ui::Popup>> queue;
        if (const auto current = ui::PopupQueue::shared().current()) queue.push_back(current);
        const auto& waiting = ui::PopupQueue::shared().waiting();
        queue.insert(queue.end(), waiting.begin(), waiting.end());
        std::vector<std::shared_ptr<ui::Popup>> fresh;
        for (const auto& popup : queue) {
            const bool known = std::any_of(knownPopups_.begin(), knownPopups_.end(),
                                           [&](const auto& seen) { return seen.lock() == popup; });
            if (known) continue;
            knownPopups_.push_back(popup);
            raised_.push_back({popup, openRequests(false), pickerAsks(), false});
            const auto alert = std::dynamic_pointer_cast<ui::AlertView>(popup);
            if (alert && tellsOfAnInterruptedRequest(alert->message())) fresh.push_back(popup);
        }
        std::size_t next = 0;
        for (Interruption* interruption : passed) {
            if (next < fresh.size()) {
                interruption->alert = fresh[next++];
            } else {
                interruption->told = true;
            }
        }
    }

    std::vector<std::size_t> routedPushes() const {
        std::vector<std::size_t> routed;
        for (const auto& group : screenGroups()) {
            for (const auto& screen : group) {
                std::optional<std::string> payload;
                if (auto router = std::dynamic_pointer_cast<StartupVC>(screen)) {
                    payload = router->cc2Payload;
                } else if (auto identification =
                               std::dynamic_pointer_cast<IdentificationBaseVC>(screen)) {
                    payload = identification->cc2RequestString();
                }
                if (const auto push = payload ? pushOf(*payload) : std::nullopt)
                    routed.push_back(*push);
            }
        }
        return routed;
    }

    // Where a person starts anew: the home (or its login), the pad's picker, with nothing
    // over it; once the service has ended someone's activation, its first step too.
    bool atHome() const {
        const auto names = chain();
        if (harness->shownPopup()) return false;
        const bool someoneEnded = std::find(ended_.begin(), ended_.end(), true) != ended_.end();
        if (someoneEnded && !names.empty() && names.back() == "QXFirstActivationVC") return true;
        if (device_ == Device::Phone) {
            return names == std::vector<std::string>{"HomeVC"} ||
                   names == std::vector<std::string>{"HomeVC", "QXLoginActivationVC"} ||
                   names == std::vector<std::string>{"StartupVC", "QXLoginActivationVC"};
        }
        return names == std::vector<std::string>{"QXiPadRootViewController"} ||
               names == std::vector<std::string>{"UsersVC"} ||
               names == std::vector<std::string>{"QXiPadRootViewController", "QXLoginActivationVC"};
    }

    // The person whose home shows with nothing over it; none elsewhere.
    std::optional<std::size_t> homeShownFor() const {
        if (harness->shownPopup()) return std::nullopt;
        const auto names = chain();
        if (device_ == Device::Phone) {
            if (names == std::vector<std::string>{"HomeVC"}) return 0;
            return std::nullopt;
        }
        if (names != std::vector<std::string>{"QXiPadRootViewController"}) return std::nullopt;
        return currentPerson();
    }

    // The person whose home has opened past its identity check, the check that looks up
    // the assignment waiting for them. The pad's home shows shut, without its tiles, while
    // its check is on its way; a check the network lost leaves it so, and leads back to the
    // picker, where the assignment still waits for the person's next pick.
    std::optional<std::size_t> homeOpenedFor() const {
        const auto person = homeShownFor();
        if (!person || device_ == Device::Phone) return person;
        const auto screens = ui::Application::shared().window().presentationChain();
        const auto root = screens.size() == 1
                              ? std::dynamic_pointer_cast<QXiPadRootViewController>(screens[0])
                              : nullptr;
        if (!root || root->menu().empty()) return std::nullopt;
        return person;
    }

    // The person the window acts for now.
    std::optional<std::size_t> currentPerson() const {
        if (device_ == Device::Phone) return 0;
        const auto user = UserManager::sharedManager()->currentUser();
        if (!user) return std::nullopt;
        const auto at = std::find(names_.begin(), names_.end(), user->commonName.value_or(""));
        if (at == names_.end()) return std::nullopt;
        return static_cast<std::size_t>(at - names_.begin());
    }

    // Lets the window and the service settle: the virtual clock runs on until every
    // exchange still open is one the service holds, and the window stays as it is. (The
    // service may hold more: an exchange the window gave up waits at its door all the same.)
    void quiesce() {
        std::vector<std::string> before;
        for (int round = 0; round < 20; ++round) {
            settle();
            const bool still = harness->waitUntil(
                [&] { return HttpClient::shared().openExchangeCountForTesting() <= held->held(); },
                kEventBound);
            if (!still) {
                ADD_FAILURE() << "waited for the exchanges to reach the service or end";
                return;
            }
            settle();
            look();
            const auto now = chain();
            if (now == before && HttpClient::shared().openExchangeCountForTesting() <= held->held())
                break;
            before = now;
        }
        lookAtTheHome();
    }

    // After a "Logg ut", that person's home opens only behind the PIN. Judged while nothing
    // is on its way: the logout's own exchange, or the check a home makes as it opens, may
    // keep an empty home up until its answer says where to go.
    void lookAtTheHome() {
        if (const auto person = homeOpenedFor()) atHomeInWindow_[*person] = windowStarts_ + 1;
        if (HttpClient::shared().openExchangeCountForTesting() > 0) return;
        const auto person = homeShownFor();
        if (!person || !loggedOut_[*person] || homeWithoutPinSeen_) return;
        homeWithoutPinSeen_ = true;
        trace_ << "  [home] of person " << *person << " without the PIN since \"Logg ut\"\n";
        ADD_FAILURE() << "after \"Logg ut\", the home of person " << *person
                      << " opened without the PIN: " << testing::PrintToString(chain());
    }

    // Notes what the window tells now, and of which request.
    void look() {
        // Before this look's alerts count: a transfer told now was not told as the next
        // one went out.
        lookAtTheMoney();
        noteInterruptionAlerts();
        std::optional<std::size_t> shown;
        bool asking = false;
        std::optional<std::string> waiting;
        bool waitingLink = false;
        for (const auto& group : screenGroups()) {
            std::optional<std::size_t> here;
            for (const auto& screen : group) {
                if (const auto request = requestOf(screen)) {
                    here = request;
                    if (showsItsText(screen)) requests_[*request].seen = true;
                    // A web page's or an app's request is the person's who has its form.
                    Request& shownRequest = requests_[*request];
                    if (shownRequest.source != Source::Push && !shownRequest.answered) {
                        if (const auto person = currentPerson()) {
                            shownRequest.answered = true;
                            shownRequest.holder = *person;
                        }
                    }
                } else if (std::dynamic_pointer_cast<IdentificationWebVC>(screen) ||
                           std::dynamic_pointer_cast<IdentificationAppToAppVC>(screen) ||
                           std::dynamic_pointer_cast<QXSignRequestVC>(screen)) {
                    // A link's screen before its request has come (or when it could not
                    // come): the person sees that the shop's request is here, and the
                    // screen tells what became of it.
                    markLatestLinkSeen();
                }
                if (auto picker = std::dynamic_pointer_cast<UsersVC>(screen))
                    asking = asking || (picker->choosesForDelegate() && picker->isVisible());
                if (auto router = std::dynamic_pointer_cast<StartupVC>(screen)) {
                    if (router->waits2ccPayload()) {
                        waiting = router->cc2Payload;
                    } else if (router->hasWaitingRequest()) {
                        waitingLink = true;
                    }
                }
                auto result = std::dynamic_pointer_cast<IdSuccessVC>(screen);
                if (!result || counted(result)) continue;
                countedResults_.push_back(result);
                const Told told = result->responseType() == IdSuccessVC::kResponseCancelled
                                      ? Told::Cancelled
                                      : Told::Approved;
                // A result tells of the request whose screens it follows.
                if (here) {
                    tell(*here, told, "its result screen");
                } else {
                    trace_ << "  [result] " << nameOf(told) << " of no request known\n";
                }
            }
            if (here) shown = here;
        }
        if (shown) lastShown_ = shown;
        if (asking && waiting) {
            if (const auto pushed = pushOf(*waiting)) requests_[*pushed].seen = true;
        }
        if (asking && waitingLink) markLatestLinkSeen();
        // The approval a person's press took away, with a cancel perhaps still on its way.
        const auto open = openRequests();
        if (pressedOn_ && std::find(open.begin(), open.end(), *pressedOn_) == open.end() &&
            std::find(lastOpen_.begin(), lastOpen_.end(), *pressedOn_) != lastOpen_.end()) {
            closedByPress_.push_back({*pressedOn_, false});
            requests_[*pressedOn_].closedByPressSinceTold = true;
            pressedOn_.reset();
        }
        lastOpen_ = open;

        noteMoneyWordsTakenAway();
        judgeWordsOverWhatCame();
        // Each alert counts once, when it comes: one with the same words as the one before
        // is another request's.
        if (const auto popup = harness->shownPopup()) {
            const auto shown = ui::PopupQueue::shared().current();
            if (shown != lastPopup_.lock()) {
                trace_ << "  [alert] " << popup->title << " / " << popup->message << " "
                       << testing::PrintToString(popup->buttons) << "\n";
                lastPopup_ = shown;
                if (const auto byAlert = toldByAlert(popup->message)) tellByAlert(*byAlert, *popup);
                tellOfMoney(popup->message);
                // The start's or the home's question about the assignment the service holds
                // for the person tells of it: it still waits, whatever closed its flow.
                if (popup->title == "Bekreft oppdrag") {
                    const auto person = currentPerson();
                    for (std::size_t i = 0; i < requests_.size(); ++i) {
                        if (requests_[i].source == Source::Push &&
                            (!person || requests_[i].holder == *person) &&
                            recorded(i) == Recorded::Pending) {
                            requests_[i].seen = true;
                            requests_[i].closedByPressSinceTold = false;
                        }
                    }
                    // The service offers a person only their latest assignment, while it
                    // waits: the question tells the person that this one still waits.
                    if (const auto offered = person ? latestAssignmentOf(*person) : std::nullopt;
                        offered && recorded(*offered) == Recorded::Pending &&
                        !expiredAtService(*offered))
                        tell(*offered, Told::StillWaits, "the offer of it");
                }
                // A link the running window did not take is told so: the page or app that
                // sent it is to be opened again.
                if (popup->message == DazodozRozodeVazAppDelegate::kLinkNeedsAStartText) {
                    for (Request& request : requests_) {
                        if (request.handedToARunningWindow) request.cannotBeAnsweredTold = true;
                    }
                }
                // A form told that nothing waits for it, or that its request has run out, has
                // nothing left to answer.
                if (popup->message == ErrorHandler::kNoPendingAssignmentText ||
                    popup->message == IdentificationVC::kExpiredText) {
                    if (const auto form = approvalOnTop()) nothingToAnswer_.push_back(form);
                }
                // A push for someone no longer here is told that it cannot be answered here
                // (over another request's form, as a new request's words).
                if (popup->message == StartupVC::kNotForAnyoneHereText ||
                    popup->message == StartupVC::kNewNotForAnyoneHereText) {
                    for (Request& request : requests_) {
                        if (request.source == Source::Push && removed_[request.holder])
                            request.cannotBeAnsweredTold = true;
                    }
                }
                // An assignment that ran out is told as such.
                if (popup->message == IdentificationVC::kExpiredText) {
                    for (Request& request : requests_) {
                        if (request.expired) request.cannotBeAnsweredTold = true;
                    }
                }
                // Nothing of a person whose activation ended can be answered here, and the
                // window says so.
                if (popup->message == QXUIUtil::kDeviceUnknownText) {
                    for (Request& request : requests_) {
                        if (request.source != Source::Push || ended_[request.holder])
                            request.cannotBeAnsweredTold = true;
                    }
                }
                // The pad says so naming the person, whose requests it speaks of: a web
                // page's or an app's among them until someone else has had its form.
                for (std::size_t person = 0; person < names_.size(); ++person) {
                    if (popup->message != QXUIUtil::personUnknownText(names_[person])) continue;
                    for (Request& request : requests_) {
                        const bool theirs = request.source == Source::Push || request.answered
                                                ? request.holder == person
                                                : true;
                        if (theirs) request.cannotBeAnsweredTold = true;
                    }
                }
            }
        } else {
            lastPopup_.reset();
        }

        // What a web page's browser or a calling app was sent to.
        for (; openedSeen_ < launcher->opened.size(); ++openedSeen_) {
            const std::string& url = launcher->opened[openedSeen_];
            trace_ << "  [opened] " << url << "\n";
            for (std::size_t i = 0; i < requests_.size(); ++i) {
                const Request& request = requests_[i];
                if (request.source == Source::Push) continue;
                if (url == request.address + "?status=cancelled") {
                    tell(i, Told::Cancelled, "the address it opened");
                } else if (request.source == Source::Web
                               ? url == request.address
                               : url.rfind(request.address + "?signresponse=", 0) == 0) {
                    tell(i, Told::Approved, "the address it opened");
                }
            }
        }
    }

    // Whether the pad's picker shows, asking who answers a request.
    bool pickerAsks() const {
        for (const auto& group : screenGroups()) {
            for (const auto& screen : group) {
                if (auto picker = std::dynamic_pointer_cast<UsersVC>(screen);
                    picker && picker->choosesForDelegate() && picker->isVisible())
                    return true;
            }
        }
        return false;
    }

    // Words speak for what they are about. Said before a new request's approval came, or
    // before the pad's picker came to ask who answers one, words that still stand over it
    // must be true of it: words that name their request are judged by that one, and the push
    // says on purpose what became of the approval it took away; anything else said before
    // (a transfer's words, a refusal, "Du har ingen ventende oppdrag", an expired request's
    // words over one that has not run out) reads as if it were about what is under it. And
    // the words of a push for nobody here never stand over a request that is someone's here.
    void judgeWordsOverWhatCame() {
        const auto shown = ui::PopupQueue::shared().current();
        const auto alert = std::dynamic_pointer_cast<ui::AlertView>(shown);
        if (!alert) return;
        const auto at = std::find_if(raised_.begin(), raised_.end(),
                                     [&](const Raised& r) { return r.popup.lock() == shown; });
        if (at == raised_.end() || at->judged) return;
        const std::string& message = alert->message();
        const auto open = openRequests(false);
        if (message == StartupVC::kNotForAnyoneHereText) {
            for (const std::size_t request : open) {
                const Request& r = requests_[request];
                if ((r.source != Source::Push && !r.answered) || removed_[r.holder]) continue;
                at->judged = true;
                trace_ << "  [words] over request " << request << ": " << message << "\n";
                ADD_FAILURE() << "the words of a push for nobody here stand over request "
                              << request << " (" << r.text << "), which is person " << r.holder
                              << "'s: \"" << message << "\"";
                return;
            }
        }
        std::optional<std::size_t> newForm;
        for (const std::size_t request : open) {
            if (std::find(at->formsThen.begin(), at->formsThen.end(), request) ==
                at->formsThen.end())
                newForm = request;
        }
        const bool newPicker = pickerAsks() && !at->pickerThen;
        if (!newForm && !newPicker) return;
        at->judged = true;
        // On the pad, words about one person's request that stay as the picker comes, or as
        // another person's request comes, are said over the picker or to that other person.
        if (const auto named = namedIn(message); named && device_ == Device::Pad) {
            const auto request = requestWithText(*named);
            if (!request) return;
            const Request& r = requests_[*request];
            std::optional<std::size_t> under;
            if (newForm) {
                const Request& next = requests_[*newForm];
                if (next.source != Source::Push && !next.answered) return;
                under = next.holder;
            }
            if ((r.source != Source::Push && !r.answered) || (under && *under == r.holder)) return;
            trace_ << "  [words] about request " << *request << " stand over "
                   << (under ? "person " + std::to_string(*under) + "'s request"
                             : std::string("the picker"))
                   << ": " << message << "\n";
            ADD_FAILURE() << "words about request " << *request << " (" << r.text << ", of person "
                          << r.holder << ") stayed as "
                          << (under ? "person " + std::to_string(*under) + "'s request came"
                                    : std::string("the picker came"))
                          << ", and stand over it: \"" << message << "\" over "
                          << testing::PrintToString(chain());
            return;
        }
        if (namedIn(message) || tellsOfAnInterruptedRequest(message) ||
            message == DazodozRozodeVazAppDelegate::kOpenRequestEndedText ||
            message == DazodozRozodeVazAppDelegate::kOpenRequestApprovedText ||
            message == WalletViewController::kFormClosedForPushText)
            return;
        // The new approval's own words.
        if (const auto screen = shown->screen(); screen && newForm) {
            for (const auto& group : screenGroups()) {
                const bool itsGroup = std::any_of(group.begin(), group.end(), [&](const auto& s) {
                    return requestOf(s) == newForm;
                });
                if (itsGroup && std::find(group.begin(), group.end(), screen) != group.end())
                    return;
            }
        }
        if (newForm && message == IdentificationVC::kExpiredText && expiredAtService(*newForm))
            return;
        const std::string under = newForm ? "request " + std::to_string(*newForm) + " (" +
                                                requests_[*newForm].text + ")'s approval"
                                          : std::string("the picker asking who answers a request");
        trace_ << "  [words] said before " << under << " came stand over it: " << message << "\n";
        ADD_FAILURE() << "words said before " << under << " came stand over it, and are not "
                      << "true of it: \"" << alert->title() << "\" / \"" << message << "\" over "
                      << testing::PrintToString(chain());
    }

    // Words that told a person's transfer as made count as heard once the person's press
    // answered them. Taken off the window unanswered (the pad's picker coming, say), they
    // were not heard: until the window tells them again, at the person's home, they count
    // as untold, whatever the window holds of the transfer.
    void noteMoneyWordsTakenAway() {
        if (!moneyAlert_) return;
        const auto alert = moneyAlert_->alert.lock();
        if (alert && (alert == ui::PopupQueue::shared().current() || waitsInTheQueue(alert)))
            return;
        const auto said = *std::exchange(moneyAlert_, std::nullopt);
        if (said.answered) return;
        --toldMoved_[{said.person, said.type}];
        trace_ << "  [money] the words that told person " << said.person
               << " were taken away unanswered; they count once told again\n";
    }

    static bool waitsInTheQueue(const std::shared_ptr<ui::Popup>& popup) {
        const auto& waiting = ui::PopupQueue::shared().waiting();
        return std::find(waiting.begin(), waiting.end(), popup) != waiting.end();
    }

    // A person's press on the alert that shows: a button of its own, or the key that presses
    // one (Escape its cancel button, Return its default one), which it answers. (Its fade
    // keeps it on the window for a moment after.)
    void pressAlertButton(int index) {
        notePressOnTheAlert(true);
        harness->pressPopupButton(index);
    }
    void pressAlertButton(const std::string& title) {
        notePressOnTheAlert(true);
        harness->pressPopupButton(title);
    }
    void pressKey(Qt::Key key) {
        const auto alert =
            std::dynamic_pointer_cast<ui::AlertView>(ui::PopupQueue::shared().current());
        notePressOnTheAlert(alert && (key == Qt::Key_Escape   ? alert->cancelButtonIndex() >= 0
                                      : key == Qt::Key_Return ? alert->defaultButtonIndex() >= 0
                                                              : false));
        harness->pressKey(key);
    }
    void notePressOnTheAlert(bool answers) {
        const auto shown = ui::PopupQueue::shared().current();
        if (answers && shown && moneyAlert_ && moneyAlert_->alert.lock() == shown)
            moneyAlert_->answered = true;
    }

    // The transfer the window holds for `person`, not told yet.
    std::optional<TransferWatch::Transfer> heldFor(std::size_t person) const {
        const auto users = UserManager::sharedManager()->getAllUsers().value_or(
            std::vector<std::shared_ptr<CDUser>>{});
        for (const auto& user : users) {
            // The phone has one person, whose name the explorer does not keep.
            const bool theirs =
                device_ == Device::Phone ||
                (person < names_.size() && user->commonName.value_or("") == names_[person]);
            if (theirs && user->midSerialNumber)
                return TransferWatch::shared().held({*user->midSerialNumber, std::nullopt});
        }
        return std::nullopt;
    }

    // What an alert says of a transfer, judged against what the service records now for
    // the person it is said to (a transfer is told to its own person only): one told as made
    // is one the service made for them and no earlier alert told of; one told as not made,
    // the form's own words or the push's that took a form away, leaves none the service made
    // for them untold.
    void tellOfMoney(const std::string& message) {
        using devserver::WalletTransaction;
        std::optional<std::int32_t> made;
        if (message == kFetchedText) made = WalletTransaction::kWithdrawal;
        if (message == QXDepositViewController::kDoneText) made = WalletTransaction::kPayback;
        const bool notMade = message == WalletTexts::kNotTransferredText ||
                             message == WalletViewController::kFormClosedForPushText;
        if (!made && !notMade) return;
        const auto person = moneyToldTo();
        if (!person && message == WalletViewController::kFormClosedForPushText) {
            // The push that took the form away may bring the pad's picker at once: its words
            // are said over it, of a form whose person is not named there. They tell of no
            // transfer made, and are false if any person has one the service made untold.
            for (std::size_t someone = 0; someone < people_; ++someone) {
                const std::size_t untold = transfersUntoldFor(someone);
                trace_ << "  [money] told over the picker that a form moved nothing; the service "
                          "made "
                       << untold << " untold for person " << someone << "\n";
                EXPECT_EQ(untold, 0u) << "the window said, over the picker, that no money moved "
                                         "while the service had moved it for person "
                                      << someone << ": \"" << message << "\"";
            }
            return;
        }
        if (!person) {
            trace_ << "  [money] told to nobody's home: " << testing::PrintToString(chain())
                   << "\n";
            ADD_FAILURE() << "the window told a transfer where no person's home stands: \""
                          << message << "\" over " << testing::PrintToString(chain());
            return;
        }
        if (made) {
            // The same words shown again, after they waited behind others, were counted.
            if (moneyAlert_ && moneyAlert_->alert.lock() == ui::PopupQueue::shared().current())
                return;
            const std::size_t moved = transfersMovedFor(*person, *made);
            const std::size_t told = ++toldMoved_[{*person, *made}];
            moneyAlert_ = {ui::PopupQueue::shared().current(), *person, *made, false};
            trace_ << "  [money] told person " << *person << " "
                   << (*made == WalletTransaction::kWithdrawal ? "fetch" : "pay-back") << " "
                   << told << " made; the service made " << moved << " for them\n";
            EXPECT_LE(told, moved) << "the window told person " << *person
                                   << " of a transfer made that the service never made for them: \""
                                   << message << "\"";
            return;
        }
        const std::size_t untold = transfersUntoldFor(*person);
        trace_ << "  [money] told person " << *person << " not made; the service made " << untold
               << " untold for them\n";
        EXPECT_EQ(untold, 0u) << "the window told person " << *person
                              << " that no money moved while the service had moved it: \""
                              << message << "\"";
    }

    // No transfer goes out for a person while one the service made for them is not told:
    // they would act on a belief the service does not share, and money could move twice.
    void lookAtTheMoney() {
        using devserver::WalletTransaction;
        for (std::size_t person = 0; person < people_ && !movedTwiceSeen_; ++person) {
            std::size_t moved = 0;
            std::size_t told = 0;
            for (const auto type : {WalletTransaction::kWithdrawal, WalletTransaction::kPayback}) {
                moved += transfersMovedFor(person, type);
                told += toldMovedTo(person, type);
            }
            if (moved <= told + 1) continue;
            movedTwiceSeen_ = true;
            trace_ << "  [money] the service made " << moved << " transfers for person " << person
                   << ", the window told them " << told << "\n";
            ADD_FAILURE() << "a transfer went out for person " << person
                          << " while one the service had made for them was not told: the "
                             "service made "
                          << moved << " since the start, the window told " << told;
        }
    }

    bool counted(const std::shared_ptr<ui::ViewController>& screen) const {
        return std::any_of(countedResults_.begin(), countedResults_.end(), [&](const auto& seen) {
            return !seen.owner_before(screen) && !screen.owner_before(seen);
        });
    }

    // The request whose own text is `text`.
    std::optional<std::size_t> requestWithText(const std::string& text) const {
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            if (requests_[i].text == text) return i;
        }
        return std::nullopt;
    }

    // The interruption whose alert, by the order pushes and their alerts come in, is the one
    // shown now, if any.
    Interruption* interruptionOfTheShownAlert() {
        noteInterruptionAlerts();
        const auto shown = ui::PopupQueue::shared().current();
        for (Interruption& candidate : interruptions_) {
            if (!candidate.told && shown && candidate.alert.lock() == shown) return &candidate;
        }
        return nullptr;
    }

    // An alert tells of the request it names, where it names one; else of the request an
    // interrupting push ended, when it follows one, else of the request whose screen it
    // stands over, or whose screen was the last to show.
    void tellByAlert(Told told, const UiHarness::ShownPopup& popup) {
        if (const auto named = namedIn(popup.message)) {
            tellNamed(told, popup.message, *named);
            return;
        }
        if (tellsOfAnInterruptedRequest(popup.message)) {
            Interruption* interruption = interruptionOfTheShownAlert();
            const bool afterAPush =
                tellsEndedByPush(popup.message) || tellsApprovedBeforePush(popup.message);
            // Only an interruption says these two: the oldest not yet told, if the push it
            // came with is no longer to be seen.
            const bool onlyAfterAPush = afterAPush;
            const bool withItsPush = interruption != nullptr;
            for (Interruption& candidate : interruptions_) {
                if (interruption || !onlyAfterAPush) break;
                if (!candidate.told && !candidate.requests.empty()) interruption = &candidate;
            }
            for (Interruption& candidate : interruptions_) {
                if (interruption || !onlyAfterAPush) break;
                if (candidate.toldNotKnown) interruption = &candidate;
            }
            // One that found nothing open has nothing to tell: the alert is then a
            // screen's own, of its cancel.
            if (interruption && !interruption->requests.empty()) {
                interruption->told = true;
                interruption->toldNotKnown = told == Told::Unknown;
                for (const std::size_t request : interruption->requests) {
                    const auto& before = requests_[request].statements;
                    if (told == Told::Unknown && !before.empty() &&
                        before.back().told == Told::Unknown)
                        requests_[request].approvalAndCancelLost = true;
                    tell(request, told,
                         "the alert after push " + std::to_string(interruption->push));
                    judgeWhoHears(request, popup.message, withItsPush);
                }
                return;
            }
        }
        // A cancel not confirmed, or an approval the service took before the cancel, is told
        // after its flow has closed at the person's press: of the oldest request so closed
        // that has not been told of so, unless the service has cancelled it (that cancel went
        // through, and no such alert follows).
        // (The form's own words that its approval's outcome is not known stand over it.)
        if ((told == Told::NotCancelled || told == Told::Unknown ||
             tellsApprovedBeforeCancel(popup.message)) &&
            popup.message != IdentificationVC::kOutcomeNotKnownYetText) {
            // A cancel not confirmed may have gone through all the same: such a request is
            // taken only when no other so closed is left.
            for (const bool cancelledToo : {false, true}) {
                if (cancelledToo && told != Told::Unknown) break;
                for (ClosedByPress& closed : closedByPress_) {
                    if (closed.toldUnconfirmed) continue;
                    if (!cancelledToo && recorded(closed.request) == Recorded::Cancelled) continue;
                    closed.toldUnconfirmed = true;
                    tell(closed.request, told, "an alert after its flow closed");
                    judgeWhoHears(closed.request, popup.message, false);
                    return;
                }
            }
        }
        // A cancel's own words, over the screen the person pressed it on, which may lie under
        // a later request's, or may have gone under a push by the time the words come, the
        // service having cancelled it.
        const auto open = openRequests();
        const auto shownThen = open.empty() ? lastShown_ : std::optional(open.back());
        const bool onlyThePressedOneCancelled =
            cancelPressedOn_ && recorded(*cancelPressedOn_) == Recorded::Cancelled &&
            (!shownThen || recorded(*shownThen) != Recorded::Cancelled);
        if (told == Told::Cancelled && cancelPressedOn_ &&
            (std::find(open.begin(), open.end(), *cancelPressedOn_) != open.end() ||
             onlyThePressedOneCancelled)) {
            const std::size_t request = *std::exchange(cancelPressedOn_, std::nullopt);
            tell(request, told, "an alert over the screen its cancel was pressed on");
            judgeWhoHears(request, popup.message, false);
            return;
        }
        if (shownThen) {
            // No push has ended its approval since its own push came again: words that a
            // new request ended it tell of a cancel that should never have gone.
            if (popup.message == DazodozRozodeVazAppDelegate::kOpenRequestEndedText &&
                requests_[*shownThen].pushedAgainWhileOpen) {
                ADD_FAILURE() << "request " << *shownThen << " (" << requests_[*shownThen].text
                              << "): its own push came while it was open, and the window said "
                                 "a new request ended it";
            }
            tell(*shownThen, told, "an alert over its screen");
            judgeWhoHears(*shownThen, popup.message, false);
        } else {
            trace_ << "  [alert] tells of no request known\n";
        }
    }

    // Words that name their request tell of that one, whatever came since: learnt later, at
    // its person's home, other requests may have come and gone. They name it as it is, its
    // text and a payment's own amount; a request the service never had here is named by
    // nothing the window may believe.
    void tellNamed(Told told, const std::string& message, const std::string& named) {
        const auto request = requestWithText(named);
        if (!request) {
            trace_ << "  [alert] tells of a request never made here: \"" << named << "\"\n";
            ADD_FAILURE() << "the window told " << nameOf(told) << " of «" << named
                          << "», a request the service never had here: \"" << message << "\"";
            return;
        }
        const Request& r = requests_[*request];
        if (const auto amount = amountNamedIn(message);
            amount && (!r.payment || *amount != writtenAmount(r.amount))) {
            ADD_FAILURE() << "request " << *request << " (" << r.text << ") was named with "
                          << (r.payment ? "another amount than its own " + writtenAmount(r.amount)
                                        : std::string("an amount, and is no payment"))
                          << ": \"" << message << "\"";
        }
        // The push that ended it, if one did: told of now, by these words or the alert that
        // came with it.
        Interruption* byIdentity =
            tellsOfAnInterruptedRequest(message) ? interruptionOfTheShownAlert() : nullptr;
        const auto ended = [&](const Interruption& interruption) {
            return std::find(interruption.requests.begin(), interruption.requests.end(),
                             *request) != interruption.requests.end();
        };
        Interruption* holding = byIdentity && ended(*byIdentity) ? byIdentity : nullptr;
        for (Interruption& candidate : interruptions_) {
            if (holding) break;
            if (ended(candidate) && (!candidate.told || candidate.toldNotKnown))
                holding = &candidate;
        }
        if (holding) {
            holding->told = true;
            holding->toldNotKnown = told == Told::Unknown;
        }
        for (ClosedByPress& closed : closedByPress_) {
            if (closed.request == *request) closed.toldUnconfirmed = true;
        }
        if (told == Told::Cancelled && cancelPressedOn_ == request) cancelPressedOn_.reset();
        tell(*request, told,
             holding ? "the words naming it after push " + std::to_string(holding->push)
                     : std::string("the words naming it"));
        judgeWhoHears(*request, message, holding && holding == byIdentity);
    }

    // The person a sentence about a request is said to now: the phone's holder; on the pad,
    // the person picked, whose home, login or approval stands under it; nobody over the
    // picker, or a router or other screen that stands for no one.
    std::optional<std::size_t> requestToldTo() const {
        if (device_ == Device::Phone) return 0;
        const auto names = chain();
        if (names.empty() || names.back() == "UsersVC") return std::nullopt;
        if (names.front() == "QXiPadRootViewController" || !openRequests().empty())
            return currentPerson();
        return std::nullopt;
    }

    // A sentence about a request is said to its own person (as one about money is): on the
    // pad, told to another, or over the picker, it fails. The words a push says of the
    // approval it took away (`withItsPush`) come with the push's router, which may bring the
    // picker: they are said to whoever stood at that approval.
    void judgeWhoHears(std::size_t request, const std::string& message, bool withItsPush) {
        if (device_ != Device::Pad || withItsPush) return;
        const Request& r = requests_[request];
        if (r.source != Source::Push && !r.answered) return;
        const auto to = requestToldTo();
        if (to == r.holder) return;
        trace_ << "  [told] request " << request << " of person " << r.holder << " told to "
               << (to ? "person " + std::to_string(*to) : std::string("nobody")) << "\n";
        ADD_FAILURE() << "request " << request << " (" << r.text << ", of person " << r.holder
                      << ") was told "
                      << (to ? "to person " + std::to_string(*to)
                             : std::string("where no person's home stands"))
                      << ": \"" << message << "\" over " << testing::PrintToString(chain());
    }

    // A person's press is about to come: the request whose approval is on top is the one it
    // may close with a cancel, if the service has not ended it yet.
    void notePress() {
        const auto open = openRequests();
        pressedOn_.reset();
        if (!open.empty() && recorded(open.back()) == Recorded::Pending) pressedOn_ = open.back();
        cancelPressedOn_ = pressedOn_;
    }

    Recorded recorded(std::size_t request) const {
        const Request& r = requests_[request];
        if (r.source == Source::Push) {
            const auto assignment = env->service().assignment(r.id);
            if (!assignment) return Recorded::Pending;
            switch (assignment->state) {
                case Assignment::State::Approved:
                    return Recorded::Approved;
                case Assignment::State::Cancelled:
                    return Recorded::Cancelled;
                // Let run out: unanswered, as one whose time ran out by itself.
                case Assignment::State::Pending:
                case Assignment::State::Expired:
                    return Recorded::Pending;
            }
        }
        const auto placed = env->service().identification().placedRequest(r.id);
        if (!placed) return Recorded::Pending;
        switch (placed->state) {
            case PlacedSignRequest::State::Approved:
                return Recorded::Approved;
            case PlacedSignRequest::State::Cancelled:
                return Recorded::Cancelled;
            case PlacedSignRequest::State::Pending:
                return Recorded::Pending;
        }
        return Recorded::Pending;
    }

    // The latest assignment made for `person`: the one the service offers them.
    std::optional<std::size_t> latestAssignmentOf(std::size_t person) const {
        std::optional<std::size_t> latest;
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            if (requests_[i].source == Source::Push && requests_[i].holder == person) latest = i;
        }
        return latest;
    }

    // The approval screen at the top of the window, if one is.
    std::shared_ptr<ui::ViewController> approvalOnTop() const {
        const auto groups = screenGroups();
        if (groups.empty() || groups.back().empty()) return nullptr;
        const auto& screen = groups.back().back();
        if (std::dynamic_pointer_cast<IdentificationBaseVC>(screen) ||
            std::dynamic_pointer_cast<QXSignRequestVC>(screen))
            return screen;
        return nullptr;
    }

    // Whether the service's assignment for `request` has run out.
    bool expiredAtService(std::size_t request) const {
        const Request& r = requests_[request];
        if (r.source != Source::Push) return false;
        const auto assignment = env->service().assignment(r.id);
        return assignment && assignment->state == Assignment::State::Expired;
    }

    void tell(std::size_t request, Told told, const std::string& how) {
        const Recorded then = recorded(request);
        const bool expired = expiredAtService(request);
        trace_ << "  [told] request " << request << " " << nameOf(told) << " (" << how
               << "; the service had it " << nameOf(then) << (expired ? ", run out" : "") << ")\n";
        requests_[request].statements.push_back({told, then, how, expired});
        requests_[request].closedByPressSinceTold = false;
    }

    // The people the service still knows, and whom the device still holds.
    std::vector<std::size_t> activePeople() const {
        std::vector<std::size_t> active;
        for (std::size_t i = 0; i < people_; ++i) {
            if (!ended_[i]) active.push_back(i);
        }
        return active;
    }

    // How a push reaches the window: at once, some events late, or never.
    enum class Delivery { AtOnce, Late, Lost };

    // A new assignment for one of the people, pushed; false when the service knows nobody
    // here any more.
    // With `forHolder`, for that person instead of the one `pick` names.
    bool push(std::uint32_t pick, Delivery delivery = Delivery::AtOnce,
              std::optional<std::size_t> forHolder = std::nullopt) {
        const auto active = activePeople();
        if (active.empty()) return false;
        devserver::AssignmentOrder order;
        const bool payment = pick % 2 == 1;
        if (payment) {
            order.type = Assignment::kPayment;
            order.amount = 12500 + static_cast<std::int64_t>(requests_.size()) + 1;
        }
        const std::size_t holder = forHolder.value_or(active[(pick / 2) % active.size()]);
        order.text = "Oppdrag " + std::to_string(requests_.size() + 1);
        const auto issued = env->service().createAssignment(kHolders[holder].id, order);
        EXPECT_TRUE(issued) << "the service made no assignment for person " << holder;
        if (!issued) return false;
        Request request;
        request.source = Source::Push;
        request.id = issued->requestId;
        request.text = order.text;
        request.holder = holder;
        request.window = windowStarts_;
        request.payment = payment;
        request.amount = order.amount;
        request.payload = upper(CommonUtil::hexifiedString(
            dataFromBase64EncodedString(issued->payload).value_or(Bytes())));
        request.pushed = issued->payload;
        request.pushLost = delivery == Delivery::Lost;
        requests_.push_back(request);
        const std::size_t index = requests_.size() - 1;
        if (delivery == Delivery::AtOnce) {
            deliver(index);
        } else if (delivery == Delivery::Late) {
            latePushes_.push_back({index, 1 + pick / 8 % 3});
            trace_ << "  pushed request " << index << " (" << order.text << ", person " << holder
                   << (payment ? ", a payment" : "") << "), its push late\n";
        } else {
            trace_ << "  pushed request " << index << " (" << order.text << ", person " << holder
                   << (payment ? ", a payment" : "") << "), its push lost\n";
        }
        return true;
    }

    // The push of request `index` reaches the window.
    void deliver(std::size_t index) {
        Request& request = requests_[index];
        request.window = windowStarts_;
        const std::size_t holder = request.holder;
        // What the push ends, unless it waits behind another or is for nobody here: an
        // approval whose result shows has ended already, and no alert follows for it. The
        // assignment it names may be open already, fetched before its push came: pushed again,
        // it does not end its own approval.
        auto open = openRequests(false);
        const bool alreadyOpen = std::find(open.begin(), open.end(), index) != open.end();
        open.erase(std::remove(open.begin(), open.end(), index), open.end());
        for (const std::size_t ended : open) requests_[ended].pushedAgainWhileOpen = false;
        if (alreadyOpen) request.pushedAgainWhileOpen = true;
        const std::size_t queued = delegate ? delegate->queuedPushes().size() : 0;
        // Whether the network works as the push comes: nothing held, spoiled or on its way.
        const bool working = !holding_ && held->held() == 0 && !held->killed() &&
                             lossesWaiting() == 0 && wire->onItsWay() == 0;
        harness->application().handleRemoteNotification({{"cc2request", request.pushed}});
        const bool waits = delegate && delegate->queuedPushes().size() > queued;
        if (!waits && !removed_[holder])
            interruptions_.push_back({index, open, false, false, {}, working});
        trace_ << "  pushed request " << index << " (" << request.text << ", person " << holder
               << (request.payment ? ", a payment" : "")
               << (waits ? ", waiting behind another" : "") << ")\n";
    }

    // How many faults wait on the wire that lose or spoil an exchange: a delay only slows
    // one, and the network still works.
    std::size_t lossesWaiting() const {
        const auto exchanges = wire->exchanges();
        const auto delaysMet = static_cast<std::size_t>(
            std::count_if(exchanges.begin(), exchanges.end(),
                          [](const auto& e) { return e.fault == WireRelay::Fault::Delay; }));
        const std::size_t delaysWaiting = delaysArmed_ + delaysOnItsWay_ > delaysMet
                                              ? delaysArmed_ + delaysOnItsWay_ - delaysMet
                                              : 0;
        const std::size_t waiting = wire->faultsWaiting();
        return waiting > delaysWaiting ? waiting - delaysWaiting : 0;
    }

    // The late pushes whose time has come reach the window; all of them with `all`.
    void deliverLatePushes(bool all) {
        for (auto it = latePushes_.begin(); it != latePushes_.end();) {
            if (!all && --it->eventsLeft > 0) {
                ++it;
                continue;
            }
            const std::size_t index = it->request;
            it = latePushes_.erase(it);
            trace_ << "  the late push of request " << index << " comes\n";
            deliver(index);
            quiesce();
        }
    }

    // The window closed and started again with a web page's or another app's request.
    void startWithRequest(Source source, std::uint32_t pick) {
        devserver::SignRequestOrder order;
        const bool payment = pick % 2 == 1;
        const std::string number = std::to_string(requests_.size() + 1);
        order.type = payment ? 1 : 2;
        order.amount = payment ? 12500 + static_cast<std::int64_t>(requests_.size()) + 1 : 0;
        // The amount as the shop writes it: "125,01".
        const std::string written = writtenAmount(order.amount).substr(4);
        order.text = (payment ? "Betal " + written + " kr til Butikk "
                              : std::string("Identifiser deg hos Butikk ")) +
                     number;
        order.completeUrl = "https://butikken.example/ferdig-" + number;
        order.returnAddress = "https://butikken.example/app-svar-" + number;
        auto& identification = env->service().identification();
        std::string link;
        if (source == Source::Web) {
            link =
                "ridizavodurirav://sign?request=" + identification.placeWebRequest(kWebHost, order);
        } else {
            const auto values = identification.placeAppRequest(kWebHost, order);
            const auto escaped = [](const std::string& text) {
                return devserver::percentEncoded(text);
            };
            link = "ridizavodurirav://sign/?pse=" + escaped(values.pse) +
                   "&e=" + escaped(values.e) + "&m=" + escaped(values.m) +
                   "&op=" + escaped(values.op) + "&respurl=" + escaped(order.returnAddress) +
                   "&cancelurl=" + escaped(order.returnAddress);
        }
        Request request;
        request.source = source;
        // Placed requests are listed by id, not in the order they came: found by text.
        for (const PlacedSignRequest& placed : identification.placedRequests()) {
            if (placed.order.text == order.text) request.id = placed.requestId;
        }
        request.text = order.text;
        request.payment = payment;
        request.amount = order.amount;
        request.address = source == Source::Web ? order.completeUrl : order.returnAddress;
        // The window that starts with its link.
        request.window = windowStarts_ + 1;
        // A device nobody is enrolled on opens its enrolment for any link: nothing can be
        // answered before.
        request.cannotBeAnsweredTold = UserManager::sharedManager()->numberOfUsers() == 0;
        requests_.push_back(request);
        trace_ << "  started with request " << requests_.size() - 1 << " (" << order.text << ", a "
               << nameOf(source) << ")\n";
        restartWindow(pick / 2 % 2 == 0, withUrl(link));
    }

    // The window closed and started again on the same data. What it had sent and the
    // service still held back either reaches the service, its answer lost, or is lost on its
    // way, as `reach` says; the window closes as it hears its connections end, without its
    // clock moving on. (Torn down with an exchange still open, a window in this process
    // would keep what waits for that exchange's end, which a real closed process does not.)
    void restartWindow(bool reach, std::optional<ui::LaunchOptions> options = std::nullopt) {
        std::size_t orphans = 0;
        for (int round = 0; round < 5 && HttpClient::shared().openExchangeCountForTesting() > 0;
             ++round) {
            while (held->held() > 0) {
                held->drop(0, reach ? HeldReplies::Lost::AfterTheService
                                    : HeldReplies::Lost::BeforeTheService);
                ++orphans;
            }
            harness->waitUntil(
                [&] { return HttpClient::shared().openExchangeCountForTesting() <= held->held(); },
                kEventBound);
        }
        if (orphans > 0) {
            trace_ << "  " << orphans << " exchange(s) of the closed window "
                   << (reach ? "reached the service, their answers lost" : "lost") << "\n";
        }
        for (Request& request : requests_) {
            if (request.statements.empty() || request.closedByPressSinceTold)
                request.leftUntoldByAClosedWindow = true;
        }
        // The words still waiting to show go unread with the window.
        for (const auto& popup : ui::PopupQueue::shared().waiting()) {
            if (const auto alert = std::dynamic_pointer_cast<ui::AlertView>(popup))
                trace_ << "  unread as the window closes: " << alert->message() << "\n";
        }
        // Words on the closed window went with it; what they told was told.
        moneyAlert_.reset();
        relaunch(device_ == Device::Pad, std::move(options));
        ++windowStarts_;
        noteWindow();
        lastPopup_.reset();
    }

    // The controls a person may use now: the alert's buttons while one shows, else the ways
    // on that are visible, enabled and not covered.
    struct Offered {
        QWidget* widget;
        std::string title;
    };
    std::vector<Offered> offered(const std::vector<std::string>& titles) const {
        std::vector<Offered> found;
        ui::Window& window = ui::Application::shared().window();
        for (const std::string& title : titles) {
            // A person's tile on the picker is named by its label.
            const bool person = std::find(names_.begin(), names_.end(), title) != names_.end();
            for (QWidget* widget : harness->findAll(title)) {
                const bool control =
                    person || qobject_cast<QAbstractButton*>(widget) || ui::Control::of(widget);
                if (!control || !widget->isEnabled()) continue;
                const QPoint centre = widget->mapTo(&window, widget->rect().center());
                QWidget* target = window.childAt(centre);
                if (target && (target == widget || widget->isAncestorOf(target)))
                    found.push_back({widget, title});
            }
        }
        return found;
    }
    std::vector<Offered> offered() const {
        std::vector<std::string> titles = kWaysOn;
        titles.insert(titles.end(), names_.begin(), names_.end());
        return offered(titles);
    }

    // How many checks the window has sent toward the service: "Prøv igjen" sends one. Counted
    // on the wire, where a check the network then spoils has gone out all the same.
    std::size_t checksAsked() const {
        const auto exchanges = wire->exchanges();
        return static_cast<std::size_t>(std::count_if(
            exchanges.begin(), exchanges.end(), [](const auto& e) { return e.method == "GET"; }));
    }

    // Taps `control` as a person would. "Prøv igjen" on the no-connection screen must ask
    // the service itself, at once: the screen's own check, due every few seconds of the
    // virtual clock, would otherwise stand in for a button that does nothing.
    void tapControl(const Offered& control) {
        trace_ << "  tap \"" << control.title << "\"\n";
        const bool tryAgain =
            control.title == QXNoConnectionViewController::kTryAgainTitle &&
            std::dynamic_pointer_cast<QXNoConnectionViewController>(topScreen()) != nullptr;
        const std::size_t before = tryAgain ? checksAsked() : 0;
        harness->tap(control.widget);
        if (tryAgain) {
            EXPECT_TRUE(harness->waitUntil([&] { return checksAsked() > before; }, kEventBound))
                << "waited for the check \"Prøv igjen\" sends: the no-connection screen's own "
                   "timer stood in for the button";
        }
    }

    // Taps the offered control of that title; false when none is offered.
    bool tapOffered(const std::string& title) {
        for (const Offered& control : offered({title})) {
            tapControl(control);
            return true;
        }
        return false;
    }

    // Whether typing reaches the first responder, as a person's keys would.
    static bool takesKeys() {
        ui::Responder* responder = ui::Keyboard::shared().firstResponder();
        QWidget* widget = responder ? responder->responderWidget() : nullptr;
        if (!widget) return false;
        QWidget* focused = QApplication::focusWidget();
        return !widget->isEnabled() || focused == widget ||
               (focused && focused->focusProxy() == widget);
    }

    bool tapOneOffered(std::uint32_t pick) {
        if (const auto popup = harness->shownPopup()) {
            if (popup->buttons.empty()) return false;
            const int index = static_cast<int>(pick % popup->buttons.size());
            trace_ << "  tap alert's \"" << popup->buttons[static_cast<std::size_t>(index)]
                   << "\"\n";
            pressAlertButton(index);
            return true;
        }
        const auto controls = offered();
        if (controls.empty()) return false;
        tapControl(controls[pick % controls.size()]);
        return true;
    }

    bool typePin(const char* pin) {
        if (harness->shownPopup() || !takesKeys()) return false;
        const auto person = currentPerson();
        if (pin == std::string(kPin)) notePinOverARequest();
        // A form that has nothing left to answer takes no PIN: nothing goes out for it.
        const auto form = approvalOnTop();
        const bool empty =
            form && std::any_of(nothingToAnswer_.begin(), nothingToAnswer_.end(),
                                [&](const auto& noted) { return noted.lock() == form; });
        const std::size_t exchangesBefore = wire->exchanges().size();
        harness->type(pin);
        settle();
        ui::Responder* responder = ui::Keyboard::shared().firstResponder();
        const bool typedIn = responder && responder->hasText();
        pressKey(Qt::Key_Return);
        if (empty) {
            quiesce();
            // Taken, the PIN fills the field, or goes out.
            const std::size_t sent = wire->exchanges().size() - exchangesBefore + held->held();
            trace_ << "  the PIN typed on a form told it has nothing left to answer: "
                   << (typedIn ? "the field took it, " : "the field took nothing, ") << sent
                   << " exchange(s) went out\n";
            if (typedIn || sent > 0) {
                ADD_FAILURE() << "a form told that it has nothing left to answer took the PIN: "
                              << testing::PrintToString(chain());
            }
        }
        // The PIN typed opens that person's home again after a "Logg ut".
        if (pin == std::string(kPin) && person) loggedOut_[*person] = false;
        return true;
    }

    // The right PIN is about to be typed: the approval on top, if it is one, is the request
    // it may approve. An approval whose request has not come yet may keep the PIN until it
    // comes, and approve whichever that is.
    void notePinOverARequest() {
        const auto groups = screenGroups();
        if (groups.empty()) return;
        for (const auto& screen : groups.back()) {
            const bool approval = std::dynamic_pointer_cast<IdentificationBaseVC>(screen) ||
                                  std::dynamic_pointer_cast<QXSignRequestVC>(screen);
            if (!approval) continue;
            if (const auto request = requestOf(screen)) {
                pinTypedOn_.insert(*request);
            } else {
                pinOnARequestNotCome_ = true;
            }
        }
    }

    // "Logg ut" where it is offered: the pad's, confirmed; the phone's in its "Mer".
    // With `fault`, the network spoils the logout's exchange.
    bool logOut(std::optional<WireRelay::Fault> fault = std::nullopt) {
        const auto person = currentPerson();
        const auto spoil = [&] {
            if (!fault) return;
            wire->fault(*fault);
            trace_ << "  the wire: " << nameOf(*fault) << ", the logout's exchange\n";
        };
        if (device_ == Device::Pad) {
            if (harness->shownPopup() || !tapOffered("Logg ut")) return false;
            settle();
            const auto popup = harness->shownPopup();
            if (!popup || popup->title != "Logge ut?") return false;
            spoil();
            pressAlertButton("OK");
        } else {
            if (harness->shownPopup() || !tapOffered("Mer")) return false;
            settle();
            const auto popup = harness->shownPopup();
            if (!popup || std::find(popup->buttons.begin(), popup->buttons.end(), "Logg ut") ==
                              popup->buttons.end()) {
                if (popup) pressAlertButton("Avbryt");
                return false;
            }
            spoil();
            pressAlertButton("Logg ut");
        }
        if (person) loggedOut_[*person] = true;
        trace_ << "  logged out person " << (person ? std::to_string(*person) : "?") << "\n";
        return true;
    }

    // A long press on a person's tile on the picker, and the question it asks answered;
    // never the last person on the pad.
    bool removePerson(std::uint32_t pick) {
        if (harness->shownPopup() || UserManager::sharedManager()->numberOfUsers() < 2)
            return false;
        const std::size_t person = pick % people_;
        if (removed_[person] || offered({names_[person]}).empty()) return false;
        if (!harness->touchDown(names_[person])) return false;
        harness->advance(QXiPadMenuButton::kLongPressSeconds + 0.1);
        settle();
        harness->touchUp(names_[person]);
        settle();
        const auto popup = harness->shownPopup();
        trace_ << "  long press on person " << person << "\n";
        if (!popup || popup->tag != UsersVC::kRemoveUserAlertTag) return true;
        const int index = static_cast<int>((pick / people_) % popup->buttons.size());
        trace_ << "  tap alert's \"" << popup->buttons[static_cast<std::size_t>(index)] << "\"\n";
        pressAlertButton(index);
        settle();
        const auto users = UserManager::sharedManager()->getAllUsers().value_or(
            std::vector<std::shared_ptr<CDUser>>{});
        removed_[person] = std::none_of(users.begin(), users.end(), [&](const auto& user) {
            return user->commonName.value_or("") == names_[person];
        });
        return true;
    }

    // The network spoils one exchange while the service stays up: the one on its way, where
    // there is one, else the next to come.
    bool faultTheWire(std::uint32_t pick) {
        const WireRelay::Fault fault = kWireFaults[pick % std::size(kWireFaults)];
        if (const std::size_t onItsWay = wire->onItsWay(); onItsWay > 0) {
            const std::size_t position = pick / std::size(kWireFaults) % onItsWay;
            if (!wire->faultOnItsWay(fault, position)) return false;
            trace_ << "  the wire: " << nameOf(fault) << ", exchange " << position
                   << " on its way\n";
            return true;
        }
        wire->fault(fault);
        trace_ << "  the wire: " << nameOf(fault) << ", the next exchange\n";
        return true;
    }

    // A pending pushed request's time runs out at the service.
    bool expire(std::uint32_t pick) {
        std::vector<std::size_t> pending;
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            if (requests_[i].source == Source::Push && recorded(i) == Recorded::Pending)
                pending.push_back(i);
        }
        if (pending.empty()) return false;
        expireRequest(pending[pick % pending.size()]);
        return true;
    }
    void expireRequest(std::size_t request) {
        EXPECT_TRUE(env->service().expireAssignment(requests_[request].id));
        requests_[request].expired = true;
        trace_ << "  request " << request << " expired\n";
    }

    // The service ends one person's activation.
    bool endActivation(std::uint32_t pick) {
        const auto active = activePeople();
        if (active.empty()) return false;
        const std::size_t person = active[pick % active.size()];
        EXPECT_TRUE(env->service().endActivation(kHolders[person].id));
        ended_[person] = true;
        // A web page's or an app's request open under that person's keys can no longer be
        // cancelled by them: the service refuses what they sign.
        if (device_ == Device::Phone || currentPerson() == person) {
            for (const std::size_t i : openRequests()) {
                if (requests_[i].source != Source::Push) requests_[i].answererEnded = true;
            }
        }
        trace_ << "  the service ended the activation of person " << person << "\n";
        return true;
    }

    // The network spoils up to three exchanges in a row: the one on its way (or the next to
    // come), and those after it, as a road back from a lost answer meets a network that
    // stays bad.
    bool faultAChain(std::uint32_t pick) {
        if (!faultTheWire(pick)) return false;
        const std::size_t more = 1 + pick / 64 % 2;
        for (std::size_t i = 0; i < more; ++i) {
            const WireRelay::Fault fault = kWireFaults[pick / (256u << (2 * i)) % 4];
            wire->fault(fault);
            trace_ << "  the wire: " << nameOf(fault) << ", the exchange after\n";
        }
        return true;
    }

    // The network slows, as `pick` says: every exchange waits 100 or 400 ms each way for the
    // next event or two; or one exchange waits 0.3 or 1.2 s each way, the first on its way
    // (held at the service's door, it goes on now and its answer waits) or else the next;
    // or 1.2 s, and a push comes at once, while it is on its way. The waits are
    // the network's, in real time: a kept connection left idle meanwhile may pass the
    // client's bound for a request that acts, which then goes on a new one. The window's
    // clock stands still, and each event still ends once every exchange has.
    bool slowTheWire(std::uint32_t pick) {
        using std::chrono::milliseconds;
        if (pick % 3 == 0) {
            const milliseconds latency(pick / 3 % 2 ? 400 : 100);
            wire->setLatency(latency);
            slowEventsLeft_ = 1 + pick / 6 % 2;
            trace_ << "  the wire: every exchange waits " << latency.count() << " ms each way, for "
                   << slowEventsLeft_ << " event(s)\n";
            return true;
        }
        // A push meets it on its way: long enough for a busy machine's push to come first.
        const bool pushToo = pick % 3 == 2;
        const milliseconds delay(pushToo || pick / 3 % 2 ? 1200 : 300);
        bool onItsWay = false;
        if (held->held() > 0 && wire->faultOnItsWay(WireRelay::Fault::Delay, 0, delay)) {
            ++delaysOnItsWay_;
            onItsWay = held->releaseOne(0);
        } else {
            ++delaysArmed_;
            wire->fault(WireRelay::Fault::Delay, {}, delay);
        }
        trace_ << "  the wire: "
               << (onItsWay ? "the exchange held first goes on, its answer" : "the next exchange")
               << " waits " << delay.count() << " ms each way\n";
        if (pushToo) push(pick / 12);
        return true;
    }

    // An approval whose answer is lost while another assignment waits for its person, or
    // while its own has gone: the approval on top, its request shown, takes the right PIN,
    // and its exchange, held at the service's door, is lost on its way there or back, as
    // `pick` says. Before that, the service makes a newer assignment for the person, its push
    // lost or some events late; or the approval's own assignment runs out (a web page's or an
    // app's request has none: a newer one is made and runs out); or a newer one is made and
    // runs out, so that the person's waiting assignment is one that has gone. One time in
    // three the exchange after it, the look-up's first, is spoiled too. Where the approval
    // fetches its assignment first (after a wrong PIN), that fetch is lost in its place.
    bool loseAnApproval(std::uint32_t pick) {
        if (harness->shownPopup() || held->held() > 0 || held->killed() || !takesKeys())
            return false;
        const auto open = openRequests(false);
        const auto groups = screenGroups();
        if (open.empty() || groups.empty() || requestOf(groups.back().back()) != open.back() ||
            !showsItsText(groups.back().back()))
            return false;
        const std::size_t request = open.back();
        const bool pushed = requests_[request].source == Source::Push;
        const auto person = pushed ? std::optional(requests_[request].holder) : currentPerson();
        if (!person || ended_[*person] || removed_[*person]) return false;
        const bool wasHolding = holding_;
        const auto restoreHold = [&] {
            if (!wasHolding) held->release();
        };
        held->hold();
        trace_ << "  the approval of request " << request << " is lost\n";
        if (!typePin(kPin)) {
            restoreHold();
            return false;
        }
        harness->waitUntil([&] { return held->held() > 0 || harness->shownPopup(); }, kEventBound);
        if (held->held() == 0) {
            trace_ << "  the approval did not reach the service's door\n";
            restoreHold();
            return true;
        }
        const auto newer = [&](Delivery delivery) {
            push(pick / 64, delivery, *person);
            return requests_.size() - 1;
        };
        switch (pick % 4) {
            case 0:
                newer(Delivery::Lost);
                break;
            case 1:
                newer(Delivery::Late);
                break;
            case 2:
                if (pushed) {
                    expireRequest(request);
                    break;
                }
                [[fallthrough]];
            case 3:
                expireRequest(newer(Delivery::Lost));
                break;
        }
        const auto where =
            pick / 4 % 2 ? HeldReplies::Lost::AfterTheService : HeldReplies::Lost::BeforeTheService;
        held->drop(0, where);
        trace_ << "  its exchange lost "
               << (where == HeldReplies::Lost::AfterTheService ? "after" : "before")
               << " the service\n";
        if (pick / 8 % 3 == 0) {
            const WireRelay::Fault fault = kWireFaults[pick / 24 % std::size(kWireFaults)];
            wire->fault(fault, {"", devserver::SimulatedService::kBinaryServicePath, 0});
            trace_ << "  the wire: " << nameOf(fault) << ", the exchange after\n";
        }
        restoreHold();
        return true;
    }

    // The people who can still use the device: known to the service and not removed.
    std::vector<std::size_t> peopleHere() const {
        std::vector<std::size_t> here;
        for (std::size_t i = 0; i < people_; ++i) {
            if (!ended_[i] && !removed_[i]) here.push_back(i);
        }
        return here;
    }

    // The person walks to their own home, past its check, as they would: alerts answered and
    // screens left as findTheWayOn does, on the pad the other person's home logged out or
    // their login left with "Bytt bruker", their own tile picked and the PIN typed. False
    // when it is not reached within a few steps.
    bool reachTheHomeOf(std::size_t person) {
        for (int step = 0; step < 8; ++step) {
            quiesce();
            if (homeOpenedFor() == person && !QXSRequest::hasUnfinishedRequests()) return true;
            const auto names = chain();
            if (harness->shownPopup() || names.empty()) {
                if (!findTheWayOn()) return false;
                continue;
            }
            if (device_ == Device::Pad && names == std::vector<std::string>{"UsersVC"}) {
                notePress();
                if (!tapOffered(names_[person])) return false;
            } else if (names.back() == "QXLoginActivationVC") {
                if (currentPerson() == person) {
                    if (!typePin(kPin)) return false;
                } else {
                    notePress();
                    if (!tapOffered("Bytt bruker")) return false;
                }
            } else if (device_ == Device::Pad &&
                       names == std::vector<std::string>{"QXiPadRootViewController"} &&
                       currentPerson() != person) {
                notePress();
                if (!logOut()) return false;
            } else if (!atHome() || homeShownFor()) {
                if (!findTheWayOn()) return false;
                // At the way on, and no further: a home still on its check, say.
                if (chain() == names && !harness->shownPopup()) return false;
            } else {
                return false;
            }
        }
        quiesce();
        return homeOpenedFor() == person;
    }

    // Answers the start's or the pick's offer of the waiting assignment ("Bekreft oppdrag")
    // with `answer`, once the person (picked on the pad, their PIN typed at a login) has come
    // to it; false when no offer came.
    bool answerTheOffer(std::size_t person, const std::string& answer) {
        for (int step = 0; step < 5; ++step) {
            quiesce();
            const auto popup = harness->shownPopup();
            if (popup && popup->title == "Bekreft oppdrag") {
                trace_ << "  tap alert's \"" << answer << "\"\n";
                notePress();
                pressAlertButton(answer);
                quiesce();
                return true;
            }
            if (popup) return false;
            const auto names = chain();
            if (device_ == Device::Pad && names == std::vector<std::string>{"UsersVC"}) {
                notePress();
                if (!tapOffered(names_[person])) return false;
            } else if (!names.empty() && names.back() == "QXLoginActivationVC" &&
                       currentPerson() == person) {
                if (!typePin(kPin)) return false;
            } else {
                return false;
            }
        }
        return false;
    }

    // The person picked (the phone's holder), or, on the pad, the one `pick` names among
    // those still here.
    std::optional<std::size_t> personFor(std::uint32_t pick) const {
        const auto here = peopleHere();
        if (here.empty()) return std::nullopt;
        if (device_ == Device::Phone) return 0;
        if (const auto person = currentPerson();
            person && std::find(here.begin(), here.end(), *person) != here.end() && pick % 2 == 0)
            return person;
        return here[pick / 2 % here.size()];
    }

    // An approval whose answer is lost (as loseAnApproval() loses one) on the person's waiting
    // assignment as their own fetch opens it: the service makes one for them, its push lost,
    // and the person, at home, opens it with "Hent oppdrag" (the phone), or meets the offer
    // ("Bekreft oppdrag") of the start, the window started again, or, on the pad, of their
    // pick after "Logg ut", and answers "Ja".
    bool loseAnOfferedApproval(std::uint32_t pick) {
        const auto person = personFor(pick);
        if (!person || !reachTheHomeOf(*person) || held->held() > 0 || held->killed()) return false;
        if (!push(pick / 8, Delivery::Lost, *person)) return false;
        const std::uint32_t road = pick / 4 % 2;
        if (device_ == Device::Phone && road == 0) {
            if (!tapOffered("Hent oppdrag")) return false;
        } else {
            if (device_ == Device::Pad && road == 0) {
                notePress();
                if (!logOut()) return false;
            } else {
                restartWindow(true);
            }
            if (!answerTheOffer(*person, "Ja")) return false;
        }
        quiesce();
        trace_ << "  the approval of the assignment the person's own fetch brought\n";
        return loseAnApproval(pick / 16);
    }

    // A cancel whose answer is lost, before or after the service acted, as `pick` says: the
    // approval on top, its request shown (its own approval perhaps taken already, its answer
    // lost), is cancelled by the person's own
    // "Avbryt", or by a push for its person or, on the pad, the other one. One time in three
    // the exchange after it (the look-up's first) is spoiled too.
    bool loseACancel(std::uint32_t pick) {
        if (harness->shownPopup() || held->held() > 0 || held->killed()) return false;
        const auto open = openRequests(false);
        const auto groups = screenGroups();
        if (open.empty() || groups.empty() || requestOf(groups.back().back()) != open.back() ||
            !showsItsText(groups.back().back()))
            return false;
        const std::size_t request = open.back();
        const bool wasHolding = holding_;
        held->hold();
        holding_ = true;
        const auto restoreHold = [&] {
            holding_ = wasHolding;
            if (!wasHolding) held->release();
        };
        const bool own = pick % 2 == 0;
        if (own) {
            trace_ << "  the person's cancel of request " << request << " is lost\n";
            notePress();
            if (!tapOffered("Avbryt")) {
                restoreHold();
                return false;
            }
        } else {
            const auto here = peopleHere();
            std::optional<std::size_t> holder;
            if (device_ == Device::Pad && pick / 2 % 2 == 1) {
                for (const std::size_t person : here) {
                    if (person != requests_[request].holder) holder = person;
                }
            }
            trace_ << "  the cancel of request " << request << " a push sends is lost\n";
            if (!push(pick / 4, Delivery::AtOnce, holder)) {
                restoreHold();
                return false;
            }
        }
        harness->waitUntil([&] { return held->held() > 0 || harness->shownPopup(); }, kEventBound);
        if (held->held() == 0) {
            trace_ << "  the cancel did not reach the service's door\n";
            restoreHold();
            return true;
        }
        const auto where =
            pick / 8 % 2 ? HeldReplies::Lost::AfterTheService : HeldReplies::Lost::BeforeTheService;
        held->drop(0, where);
        trace_ << "  its exchange lost "
               << (where == HeldReplies::Lost::AfterTheService ? "after" : "before")
               << " the service\n";
        if (pick / 16 % 3 == 0) {
            const WireRelay::Fault fault = kWireFaults[pick / 48 % std::size(kWireFaults)];
            wire->fault(fault, {"", devserver::SimulatedService::kBinaryServicePath, 0});
            trace_ << "  the wire: " << nameOf(fault) << ", the exchange after\n";
        }
        restoreHold();
        return true;
    }

    // The person in front leaves and someone comes: on the pad "Logg ut" at a home, or "Bytt
    // bruker" at a login, and the other person (one time in three, or with nobody else, the
    // same) picked and, at a login, logged in with the PIN or left there; on the phone "Logg
    // ut" and the PIN at the login.
    bool leave(std::uint32_t pick) {
        if (harness->shownPopup()) return false;
        const auto names = chain();
        if (names.empty()) return false;
        if (device_ == Device::Phone) {
            if (!atHome()) return false;
            if (names.back() != "QXLoginActivationVC") {
                notePress();
                if (!logOut()) return false;
                quiesce();
            }
            typePin(kPin);
            return true;
        }
        const auto from = currentPerson();
        if (names == std::vector<std::string>{"QXiPadRootViewController"}) {
            notePress();
            if (!logOut()) return false;
        } else if (names.back() == "QXLoginActivationVC") {
            trace_ << "  tap \"Bytt bruker\"\n";
            notePress();
            if (!tapOffered("Bytt bruker")) return false;
        } else if (names != std::vector<std::string>{"UsersVC"}) {
            return false;
        }
        quiesce();
        const auto here = peopleHere();
        if (here.empty()) return true;
        std::size_t next = here[pick % here.size()];
        for (const std::size_t person : here) {
            if (from && person != *from && pick / 2 % 3 != 0) next = person;
        }
        if (chain() != std::vector<std::string>{"UsersVC"} || harness->shownPopup()) return true;
        trace_ << "  person " << next << " comes\n";
        notePress();
        if (!tapOffered(names_[next])) return true;
        quiesce();
        // One time in two, met by their login, the person turns away before the PIN: the
        // next to come switches away from it.
        if (!harness->shownPopup() && !chain().empty() && chain().back() == "QXLoginActivationVC") {
            if (pick / 6 % 2 == 0) {
                typePin(kPin);
            } else {
                trace_ << "  the PIN is not typed\n";
            }
        }
        return true;
    }

    // The approval on top, its request shown, takes the right PIN, and its answer is lost
    // before or after the service acted, as `after` says: kept. False when none takes it.
    bool loseTheOpenApproval(bool after) {
        if (harness->shownPopup() || held->held() > 0 || held->killed() || !takesKeys())
            return false;
        const auto open = openRequests(false);
        const auto groups = screenGroups();
        if (open.empty() || groups.empty() || requestOf(groups.back().back()) != open.back() ||
            !showsItsText(groups.back().back()))
            return false;
        const bool wasHolding = holding_;
        held->hold();
        trace_ << "  the approval of request " << open.back() << " is lost\n";
        const bool typed = typePin(kPin);
        if (typed) {
            harness->waitUntil([&] { return held->held() > 0 || harness->shownPopup(); },
                               kEventBound);
        }
        const bool lost = typed && held->held() > 0;
        if (lost) {
            held->drop(0, after ? HeldReplies::Lost::AfterTheService
                                : HeldReplies::Lost::BeforeTheService);
            trace_ << "  its exchange lost " << (after ? "after" : "before") << " the service\n";
        }
        if (!wasHolding) held->release();
        quiesce();
        return lost;
    }

    // A new assignment for the person, its push lost, and the window started again: the
    // start's offer of it (on the pad, at the person's pick) is answered "Nei". One time in
    // two an approval open on top is lost first, so that something else is kept as the
    // person declines.
    bool declineTheOffer(std::uint32_t pick) {
        if (pick / 8 % 2 == 0) loseTheOpenApproval(pick / 16 % 2 == 1);
        const auto person = personFor(pick);
        if (!person || !push(pick / 4, Delivery::Lost, *person)) return false;
        restartWindow(pick / 2 % 2 == 0);
        answerTheOffer(*person, "Nei");
        return true;
    }

    // A web page's or an app's request whose link reaches the running window, which takes a
    // request's link only as it starts: it says so, and the request waits at the service for
    // the page or app to be opened again.
    bool handToTheRunningWindow(std::uint32_t pick) {
        devserver::SignRequestOrder order;
        const std::string number = std::to_string(requests_.size() + 1);
        order.type = 2;
        order.text = "Identifiser deg hos Butikk " + number;
        order.completeUrl = "https://butikken.example/ferdig-" + number;
        order.returnAddress = "https://butikken.example/app-svar-" + number;
        auto& identification = env->service().identification();
        const std::string link = pick % 2 == 0
                                     ? "ridizavodurirav://sign?request=" +
                                           identification.placeWebRequest(kWebHost, order)
                                     : "ridizavodurirav://sign/?pse=" +
                                           identification.placeAppRequest(kWebHost, order).pse;
        Request request;
        request.source = pick % 2 == 0 ? Source::Web : Source::App;
        for (const PlacedSignRequest& placed : identification.placedRequests()) {
            if (placed.order.text == order.text) request.id = placed.requestId;
        }
        request.text = order.text;
        request.address = request.source == Source::Web ? order.completeUrl : order.returnAddress;
        // The window that runs now: its words about the link go with it when it closes.
        request.window = windowStarts_;
        request.handedToARunningWindow = true;
        requests_.push_back(request);
        trace_ << "  request " << requests_.size() - 1 << " (" << order.text << ", a "
               << nameOf(request.source) << ") handed to the running window\n";
        harness->application().handleOpenURL(DazodozRozodeVazAppDelegate::withoutValues(link),
                                             "browser");
        return true;
    }

    // The pay-back form from the person's home with more than the account holds, which the
    // service refuses; with a push at once after its answer, one time in two.
    bool payBackTooMuch(std::uint32_t pick) {
        if (harness->shownPopup() || !homeShownFor()) return false;
        QWidget* entry = entryTo(false);
        if (!entry) return false;
        trace_ << "  tap \"Tilbakeføre penger\"\n";
        harness->tap(entry);
        quiesce();
        if (!std::dynamic_pointer_cast<QXDepositViewController>(walletForm())) return true;
        for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
                 {"amountCellText", "90000"}, {"pinCellText", kPin}}) {
            if (!fillField(name, text)) {
                trace_ << "  the form offers no \"" << name << "\"\n";
                return true;
            }
        }
        QWidget* ok = nullptr;
        for (QWidget* widget : harness->findAll("okButton")) {
            if (reachable(widget)) ok = widget;
        }
        if (!ok) return true;
        trace_ << "  pay back more than the account holds: OK\n";
        harness->tap(ok);
        quiesce();
        if (pick % 2 == 1) push(pick / 2);
        return true;
    }

    // A record of an approval whose outcome is not known, made up in the person's data folder
    // for a request the service never had (a fetched assignment's or a pushed one's, its
    // approval or its cancel perhaps gone), and the window started again: the window may
    // believe of it only what the service says, which is nothing.
    bool forgeARecord(std::uint32_t pick) {
        const auto user = UserManager::sharedManager()->currentUser();
        const auto key =
            user ? KeptApprovalOutcomes::personKey(user->midSerialNumber) : std::nullopt;
        if (!key) return false;
        KeptApprovalOutcomes::Outcome made;
        made.person = *key;
        made.requestId = "made-up-" + std::to_string(pick);
        made.kind = pick % 2 == 0 ? KeptApprovalOutcomes::Kind::Fetched
                                  : KeptApprovalOutcomes::Kind::Pushed;
        made.name.text = "Kjøp hos Butikken " + std::to_string(pick);
        made.name.amount = 4999900;
        made.name.currency = "NOK";
        made.name.payment = true;
        made.approvalMayHaveGone = true;
        made.cancelMayHaveGone = pick / 2 % 2 == 1;
        made.endWhenWaiting = pick / 4 % 2 == 1;
        made.byPush = false;
        if (!KeptApprovalOutcomes::keep(made)) return false;
        trace_ << "  a made-up record of «" << *made.name.text << "» in the person's folder\n";
        restartWindow(true);
        return true;
    }

    // The fetch form or the pay-back form, when it shows with nothing over it: on the
    // phone alone above the home, on the pad in the home's panel.
    std::shared_ptr<ui::ViewController> walletForm() const {
        if (harness->shownPopup() || !ui::Application::shared().hasWindow()) return nullptr;
        std::shared_ptr<ui::ViewController> shown;
        if (device_ == Device::Pad) {
            const auto screens = ui::Application::shared().window().presentationChain();
            const auto root = screens.size() == 1
                                  ? std::dynamic_pointer_cast<QXiPadRootViewController>(screens[0])
                                  : nullptr;
            if (!root) return nullptr;
            shown = root->showing();
        } else {
            const auto groups = screenGroups();
            if (groups.size() != 1 || groups[0].empty()) return nullptr;
            shown = groups[0].back();
        }
        if (std::dynamic_pointer_cast<QXFetchFundsViewController>(shown) ||
            std::dynamic_pointer_cast<QXDepositViewController>(shown))
            return shown;
        return nullptr;
    }

    // Whether a person's finger reaches `widget`: shown, enabled and not covered.
    static bool reachable(QWidget* widget) {
        if (!widget || !widget->isVisible() || !widget->isEnabled()) return false;
        ui::Window& window = ui::Application::shared().window();
        const QPoint centre = widget->mapTo(&window, widget->rect().center());
        QWidget* target = window.childAt(centre);
        return target && (target == widget || widget->isAncestorOf(target));
    }

    // Types `text` into the form's field `name`, unless it holds something already (a form
    // that came back keeps what was typed); false when the field is not there to type in.
    bool fillField(const std::string& name, const std::string& text) {
        auto* field = dynamic_cast<ui::TextField*>(harness->find(name));
        if (!field) return false;
        if (!field->text().isEmpty()) return true;
        harness->scrollTo(name);
        if (!reachable(field)) return false;
        harness->tap(field);
        settle();
        harness->type(text);
        settle();
        return true;
    }

    // Where a person starts a fetch or a pay-back: a row of the home's menu or of the
    // payment menu, or a tile of the pad's home (beside a form in its panel too), wherever
    // one is in reach; none when there is none.
    QWidget* entryTo(bool fetch) const {
        if (harness->shownPopup()) return nullptr;
        const std::vector<std::string> titles =
            fetch ? std::vector<std::string>{"Hente penger", "Hente Penger"}
                  : std::vector<std::string>{"Tilbakeføre penger", "Tilbakeføre Penger"};
        for (const std::string& title : titles) {
            for (QWidget* widget : harness->findAll(title)) {
                if (reachable(widget)) return widget;
            }
        }
        return nullptr;
    }

    // A person who means to move money goes where a transfer starts, a step at a time: on
    // the pad's picker, their own tile (`pick` says whose), and the PIN at their login; a
    // result closed; an approval in front cancelled with its bar's "Avbryt"; on the phone,
    // back from the other form. The entry once it is in reach; none when the way is barred
    // (an alert, a screen with none of these).
    QWidget* walkToATransfer(bool fetch, std::uint32_t pick) {
        for (int step = 0; step < 4; ++step) {
            if (QWidget* entry = entryTo(fetch)) return entry;
            if (harness->shownPopup()) return nullptr;
            const auto names = chain();
            if (names.empty()) return nullptr;
            if (device_ == Device::Pad && names.back() == "UsersVC") {
                std::size_t person = pick / 2 % people_;
                if (removed_[person]) person = (person + 1) % people_;
                trace_ << "  on the way to a transfer: pick person " << person << "\n";
                notePress();
                if (!tapOffered(names_[person])) return nullptr;
            } else if (names.back() == "QXLoginActivationVC") {
                trace_ << "  on the way to a transfer: the PIN at the login\n";
                if (!typePin(kPin)) return nullptr;
            } else if (names.back() == "IdSuccessVC") {
                trace_ << "  on the way to a transfer: the result closed\n";
                notePress();
                pressKey(Qt::Key_Escape);
            } else if (!openRequests().empty()) {
                trace_ << "  on the way to a transfer: the approval cancelled\n";
                notePress();
                if (!tapOffered("Avbryt")) return nullptr;
            } else if (device_ == Device::Phone && walletForm()) {
                trace_ << "  on the way to a transfer: back from the other form\n";
                notePress();
                if (!tapOffered("Tilbake")) pressKey(Qt::Key_Escape);
            } else {
                return nullptr;
            }
            quiesce();
        }
        return entryTo(fetch);
    }

    // A payment with the card of the person the window acts for, somewhere else: `ore` above
    // 0 draws their own account down, below 0 (a shop's refund) pays into it. The service
    // records it as a transaction of its own type, which tells nothing of a fetch or a
    // pay-back: the balance moves, and the window's words about money are still judged by
    // the service's fetches and pay-backs.
    bool payByCardElsewhere(std::int64_t ore) {
        const auto person = currentPerson();
        if (!person || ended_[*person] || removed_[*person]) return false;
        const auto refused = env->service().cardPayment(kHolders[*person].id, ore);
        trace_ << "  a card payment elsewhere " << (ore > 0 ? "draws " : "pays in ")
               << (ore > 0 ? ore : -ore) / 100 << " kr for person " << *person
               << (refused ? ", refused with " + std::to_string(*refused) : std::string()) << "\n";
        if (!refused) reached_.insert(Kind::CardPayment);
        return !refused;
    }

    // "Hente penger" or "Tilbakeføre penger" as a person does it: from the home, the form
    // opened and read; on the form, the fields that are empty filled and OK pressed. Before
    // the OK, as `pick` says: nothing; the service holds its replies, so that the answer is
    // on its way for the events that follow; the same, with a push at once; or the wire
    // loses the transfer's answer after the service acted, and spoils up to two exchanges
    // after it, the road back. With `lost`, always the last, with one or two spoiled after
    // it, and the person first walks from wherever they are to where a transfer starts; then,
    // as `pick` says, four times in nine a payment with the person's card somewhere else moves
    // their account by the transfer's amount: the other way, behind the open form before its
    // OK, or between the reads before the transfer and the transfer; or the other way or the
    // same way between the transfer the service made and its look-up. A balance then tells
    // nothing of the transfer.
    bool transfer(bool fetch, std::uint32_t pick, bool lost = false) {
        if (harness->shownPopup()) return false;
        const auto ownForm = [&] {
            const auto form = walletForm();
            return fetch ? std::dynamic_pointer_cast<QXFetchFundsViewController>(form) != nullptr
                         : std::dynamic_pointer_cast<QXDepositViewController>(form) != nullptr;
        };
        if (!ownForm()) {
            if (!lost && !homeShownFor()) return false;
            QWidget* entry = entryTo(fetch);
            if (!entry && lost) entry = walkToATransfer(fetch, pick);
            if (!entry) return false;
            trace_ << "  tap \"" << (fetch ? "Hente penger" : "Tilbakeføre penger") << "\"\n";
            harness->tap(entry);
            quiesce();
            if (!ownForm()) return true;
        }
        // A lost transfer moves 50 or 100 kr, either way, so that a fetch and a pay-back of
        // the same amount can leave the balance as it was before both.
        const std::string amount = !lost ? (fetch ? "100" : "50") : pick / 8 % 2 ? "100" : "50";
        const std::uint32_t moves = lost ? pick % 9 : 0;
        // Above 0 draws the account down: the other way than a fetch, the same as a pay-back.
        const auto movedBy = [&](bool otherWay) {
            const std::int64_t ore = std::stoll(amount) * 100;
            return fetch == otherWay ? ore : -ore;
        };
        if (moves == 7) payByCardElsewhere(movedBy(true));
        const std::vector<std::pair<std::string, std::string>> fields =
            fetch
                ? std::vector<std::pair<std::string, std::string>>{{"amountText", amount},
                                                                   {"securityCodeText", kCardCode},
                                                                   {"pinText", kPin}}
                : std::vector<std::pair<std::string, std::string>>{{"amountCellText", amount},
                                                                   {"pinCellText", kPin}};
        for (const auto& [name, text] : fields) {
            if (!fillField(name, text)) {
                trace_ << "  the form offers no \"" << name << "\"\n";
                return true;
            }
        }
        QWidget* ok = nullptr;
        for (QWidget* widget : harness->findAll("okButton")) {
            if (reachable(widget)) ok = widget;
        }
        if (!ok) {
            trace_ << "  the form offers no OK\n";
            return true;
        }
        const std::uint32_t mode = lost ? 3 : pick % 4;
        if (mode == 1 || mode == 2) {
            held->hold();
            holding_ = true;
        }
        // The account moves between the reads before the transfer and its look-up: the
        // transfer's own exchange is held at the service's door, where the card pays before
        // the service has it, or it is lost after the service made it, and the look-up that
        // follows waits at the door while the card pays.
        const bool beforeTheLookUp = (moves == 1 || moves == 5 || moves == 6) && held->held() == 0;
        if (mode == 3) {
            // Counted among the binary service's exchanges, two to an operation: the reads
            // right before the transfer come first, so the transfer's own is the sixth; the
            // road back's come after it: the second of the look-up its lost answer makes at
            // once, or the one after.
            const auto binary = [](std::size_t skip) {
                return WireRelay::Match{"", devserver::SimulatedService::kBinaryServicePath, skip};
            };
            if (!beforeTheLookUp)
                wire->fault(WireRelay::Fault::DropAfterTheService, binary(kTransfersOwnExchange));
            const std::size_t more = lost ? 1 + pick / 4 % 2 : pick / 4 % 3;
            std::size_t at = kTransfersOwnExchange + 2 + pick / 512 % 2;
            for (std::size_t i = 0; i < more; ++i, ++at)
                wire->fault(kWireFaults[pick / (16u << (2 * i)) % 4], binary(at));
        }
        trace_ << "  " << (fetch ? "fetch" : "pay back") << ": OK"
               << (mode == 1   ? ", its answer held"
                   : mode == 2 ? ", its answer held, a push at once"
                   : mode == 3 ? ", its answer lost after the service, " +
                                     std::to_string(lost ? 1 + pick / 4 % 2 : pick / 4 % 3) +
                                     " exchange(s) after spoiled"
                               : "")
               << (!beforeTheLookUp ? ""
                   : moves == 6     ? ", the account moved before it reached the service"
                                    : ", the account moved before its look-up")
               << "\n";
        const std::size_t heldBefore = held->held();
        const bool wasHolding = holding_;
        if (beforeTheLookUp) held->hold();
        harness->tap(ok);
        // The transfer's own exchange at the service's door, the reads' and its session's
        // let through; unless an exchange held before keeps it back.
        bool ownAtTheDoor = false;
        if ((mode == 1 || mode == 2 || beforeTheLookUp) && heldBefore == 0) {
            const auto atTheDoor = [&] {
                harness->waitUntil([&] { return held->held() > 0 || harness->shownPopup(); },
                                   kEventBound);
                return held->held() > 0;
            };
            bool reached = true;
            for (std::size_t before = 0; before < kTransfersOwnExchange && reached; ++before)
                reached = atTheDoor() && held->releaseOne(0);
            ownAtTheDoor = reached && atTheDoor();
            if (!ownAtTheDoor) trace_ << "  the transfer did not reach the service's door\n";
        }
        if (beforeTheLookUp) {
            if (ownAtTheDoor) {
                if (moves == 6) payByCardElsewhere(movedBy(true));
                held->drop(0, HeldReplies::Lost::AfterTheService);
                harness->waitUntil([&] { return held->held() > 0 || harness->shownPopup(); },
                                   kEventBound);
                if (held->held() == 0) trace_ << "  no look-up reached the service's door\n";
                if (moves != 6) payByCardElsewhere(movedBy(moves == 1));
            }
            if (!wasHolding) held->release();
        }
        if (mode == 2) push(pick / 4);
        return true;
    }

    // Runs `event`; true when it did something (a tap with nothing to tap does not).
    bool act(const Event& event) {
        switch (event.kind) {
            case Kind::Tap:
                return tapOneOffered(event.pick);
            case Kind::Escape:
                pressKey(Qt::Key_Escape);
                return true;
            case Kind::PinAndEnter:
                return typePin(kPin);
            case Kind::WrongPin:
                return typePin(kWrongPin);
            case Kind::Push:
                return push(event.pick);
            case Kind::Web:
                startWithRequest(Source::Web, event.pick);
                return true;
            case Kind::App:
                startWithRequest(Source::App, event.pick);
                return true;
            case Kind::Hold:
                held->hold();
                holding_ = true;
                return true;
            case Kind::LetGo:
                holding_ = false;
                held->restart();
                held->release();
                return true;
            case Kind::ReleaseOne:
                return held->held() > 0 && held->releaseOne(event.pick % held->held());
            case Kind::Drop:
                return held->held() > 0 &&
                       held->drop(event.pick % held->held(),
                                  event.pick % 2 == 0 ? HeldReplies::Lost::BeforeTheService
                                                      : HeldReplies::Lost::AfterTheService);
            case Kind::Kill:
                held->kill();
                return true;
            case Kind::Restart:
                restartWindow(event.pick % 2 == 0);
                return true;
            case Kind::LogOut:
                return logOut();
            case Kind::Pick:
                if (device_ != Device::Pad || chain().empty() || chain().back() != "UsersVC")
                    return false;
                return tapOffered(names_[event.pick % people_]);
            case Kind::Switch:
                return tapOffered("Bytt bruker");
            case Kind::Remove:
                return device_ == Device::Pad && removePerson(event.pick);
            case Kind::Expire:
                return expire(event.pick);
            case Kind::EndActivation:
                return endActivation(event.pick);
            case Kind::Wire:
                return faultTheWire(event.pick);
            case Kind::WireChain:
                return faultAChain(event.pick);
            case Kind::Pushes:
                // The second comes while the approval the first ends is still ending.
                return push(event.pick) && push(event.pick / 7);
            case Kind::LogOutFaulted:
                return logOut(kWireFaults[event.pick % std::size(kWireFaults)]);
            case Kind::Fetch:
                return transfer(true, event.pick);
            case Kind::PayBack:
                return transfer(false, event.pick);
            case Kind::LatePush:
                return push(event.pick, Delivery::Late);
            case Kind::LostPush:
                return push(event.pick, Delivery::Lost);
            case Kind::TransferLost:
                return transfer(event.pick % 2 == 0, event.pick, true);
            case Kind::Delay:
                return slowTheWire(event.pick);
            case Kind::ApprovalLost:
                return loseAnApproval(event.pick);
            case Kind::CardPayment:
                return payByCardElsewhere(event.pick % 2 ? 10000 : -10000);
            case Kind::OfferedApprovalLost:
                return loseAnOfferedApproval(event.pick);
            case Kind::CancelLost:
                return loseACancel(event.pick);
            case Kind::Leave:
                return leave(event.pick);
            case Kind::OfferDeclined:
                return declineTheOffer(event.pick);
            case Kind::RunningLink:
                return handToTheRunningWindow(event.pick);
            case Kind::RefusedTransfer:
                return payBackTooMuch(event.pick);
            case Kind::ForgedRecord:
                return forgeARecord(event.pick);
        }
        return false;
    }

    void run(const Event& event) {
        deliverLatePushes(false);
        trace_ << nameOf(event.kind) << "(" << event.pick << ") on "
               << testing::PrintToString(chain()) << "\n";
        switch (event.kind) {
            case Kind::Tap:
            case Kind::Escape:
            case Kind::LogOut:
            case Kind::LogOutFaulted:
            case Kind::Pick:
            case Kind::Switch:
            case Kind::Remove:
                notePress();
                break;
            default:
                pressedOn_.reset();
                break;
        }
        const bool slowBefore = slowEventsLeft_ > 0;
        if (act(event)) reached_.insert(event.kind);
        quiesce();
        // What the person sees after each event, when asked for.
        if (const char* folder = std::getenv("VAZ_EXPLORE_PICTURES"); folder && *folder) {
            harness->screenshot().save(QString::fromStdString(
                std::string(folder) + "/event-" + std::to_string(++eventsWalked_) + ".png"));
        }
        if (slowBefore && --slowEventsLeft_ == 0) {
            wire->setLatency(std::chrono::milliseconds(0));
            trace_ << "  the wire is fast again\n";
        }
    }

    // A way on within a few presses: an alert's buttons in turn (the first, or its "Prøv
    // igjen", then the next each time the same alert comes back), Escape, or a way on.
    bool findTheWayOn() {
        // Each request still waiting may take a few presses of its own: shown, answered or
        // cancelled, its result closed.
        std::size_t waiting = delegate ? delegate->queuedPushes().size() : 0;
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            if (!requests_[i].expired && recorded(i) == Recorded::Pending) ++waiting;
        }
        const int kPresses = 8 + 4 * static_cast<int>(waiting);
        std::map<std::string, std::size_t> alertsMet;
        for (int press = 0; press <= kPresses; ++press) {
            quiesce();
            if (atHome()) return true;
            if (press == kPresses) break;
            const auto before = chain();
            if (const auto popup = harness->shownPopup()) {
                if (popup->buttons.empty()) break;
                // Told that an outcome is not known yet, on a network that works again, a
                // person who wants to know asks again first.
                const auto tryAgain =
                    std::find(popup->buttons.begin(), popup->buttons.end(), "Prøv igjen");
                const std::size_t first =
                    tryAgain == popup->buttons.end()
                        ? 0
                        : static_cast<std::size_t>(tryAgain - popup->buttons.begin());
                const std::size_t index =
                    (first + alertsMet[popup->message]++) % popup->buttons.size();
                trace_ << "home: alert's \"" << popup->buttons[index] << "\"\n";
                notePress();
                pressAlertButton(static_cast<int>(index));
                continue;
            }
            trace_ << "home: escape on " << testing::PrintToString(before) << "\n";
            notePress();
            pressKey(Qt::Key_Escape);
            quiesce();
            if (chain() != before || harness->shownPopup()) continue;
            notePress();
            for (const char* title : {"Lukk", "Avbryt", "Tilbake", "OK", "Senere", "Prøv igjen"}) {
                if (tapOffered(title)) break;
            }
        }
        return false;
    }

    // The person with something to hear at their own home: a person for whom the service
    // made a transfer the window has not told them, or the person of a request whose outcome
    // the window last said it did not know (it is kept, and looked up under that person's
    // keys, at their home).
    std::optional<std::size_t> personToHearAtHome() {
        for (std::size_t person = 0; person < people_; ++person) {
            if (!ended_[person] && !removed_[person] && transfersUntoldFor(person) > 0)
                return person;
        }
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            const Request& request = requests_[i];
            if ((request.source != Source::Push && !request.answered) ||
                request.statements.empty() || request.closedByPressSinceTold ||
                request.statements.back().told != Told::Unknown || ended_[request.holder] ||
                removed_[request.holder])
                continue;
            return request.holder;
        }
        return std::nullopt;
    }

    // What is learnt away from its screen (a transfer, an approval's outcome kept unknown) is
    // told at its person's home, which a way on need not be: the pad's picker, a login, or
    // another person's home. That person goes home (the other logs out, they are picked and
    // type the PIN), as they would to hear of it, before it is judged.
    void goHomeToHear() {
        bool stayedAtHome = false;
        for (int step = 0; step < 8; ++step) {
            const auto person = personToHearAtHome();
            if (!person || ended_[*person] || removed_[*person] || harness->shownPopup()) return;
            const auto names = chain();
            if (device_ == Device::Pad && names == std::vector<std::string>{"UsersVC"}) {
                trace_ << "home: pick person " << *person << " to hear of their news\n";
                if (!tapOffered(names_[*person])) return;
            } else if (!names.empty() && names.back() == "QXLoginActivationVC" &&
                       currentPerson() == *person) {
                trace_ << "home: the PIN at the login\n";
                if (!typePin(kPin)) return;
            } else if (device_ == Device::Pad && !names.empty() &&
                       names.back() == "QXLoginActivationVC") {
                trace_ << "home: another person's login gives way to the picker\n";
                notePress();
                if (!tapOffered("Bytt bruker")) return;
            } else if (device_ == Device::Pad &&
                       names == std::vector<std::string>{"QXiPadRootViewController"} &&
                       currentPerson() != *person) {
                trace_ << "home: another person's home logs out\n";
                if (!logOut()) return;
            } else if (const auto held = heldFor(*person);
                       held && held->outcome == TransferWatch::Outcome::Unknown &&
                       homeShownFor() == *person) {
                // Told that it is not known yet, the person at their home learns it where
                // the words send them: the transfer's form, its PIN and OK, which look it up.
                trace_ << "home: the transfer's form, to learn what became of it\n";
                if (!transfer(held->kind == TransferWatch::Kind::Fetch, 0)) return;
            } else if (homeShownFor() == *person && !stayedAtHome) {
                // At their home, the person stays a few seconds, as the window may ask the
                // service only once nothing else is on its way.
                stayedAtHome = true;
                trace_ << "home: person " << *person << " stays at their home a while\n";
                harness->advance(kStayAtHomeSeconds);
            } else {
                return;
            }
            quiesce();
            EXPECT_TRUE(findTheWayOn()) << "no way on within a few presses after going home to "
                                           "hear of what was learnt there: "
                                        << testing::PrintToString(chain());
        }
    }

    // How many approvals of assignments the service took: answers signed with a person's
    // PIN or token (a cancel is signed with the placeholder).
    std::size_t approvalsTaken() const {
        const auto operations = env->service().verifiedOperations();
        return static_cast<std::size_t>(
            std::count_if(operations.begin(), operations.end(), [](const auto& operation) {
                return operation.type == VazaMid2Commit2ccReqMsg::kType &&
                       operation.signedWith != devserver::SignedWith::PlaceholderPin;
            }));
    }

    // Walks `schedule` on `device` from seed `seed`'s start; what it reached is in reached_.
    void explore(Device device, std::uint32_t seed, const std::vector<Event>& schedule) {
        const char* deviceName = device == Device::Phone ? "phone" : "pad";
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " on the " << deviceName << ": " << describe(schedule)
                     << "\n  replay: VAZ_EXPLORE_SEEDS=" << seed << " VAZ_EXPLORE_DEVICE="
                     << deviceName << " VAZ_EXPLORE_SCHEDULE=\"" << describe(schedule) << "\"");
        const bool movesMoney =
            std::any_of(schedule.begin(), schedule.end(), [](const Event& event) {
                return event.kind == Kind::Fetch || event.kind == Kind::PayBack ||
                       event.kind == Kind::TransferLost;
            });
        ASSERT_NO_FATAL_FAILURE(startAtHome(device, movesMoney));
        const int failuresBefore = failures();
        // The start: at home, with a request pushed and open (on the pad, for the person
        // it is for, picked).
        push(seed);
        quiesce();
        if (device == Device::Pad) {
            ASSERT_TRUE(tapOffered(names_[requests_.back().holder]))
                << "the picker did not offer the person the first request is for: "
                << testing::PrintToString(chain());
            quiesce();
        }
        for (const Event& event : schedule) {
            run(event);
            if (HasFatalFailure()) break;
        }
        // The service answers again, and the network carries its exchanges: a fault the
        // schedule left waiting would keep an outcome from being learnt, whatever the window did.
        held->restart();
        held->release();
        if (const std::size_t forgotten = wire->forgetFaults(); forgotten > 0)
            trace_ << "the wire works again: " << forgotten << " fault(s) left unmet\n";
        wire->setLatency(std::chrono::milliseconds(0));
        slowEventsLeft_ = 0;
        quiesce();
        deliverLatePushes(true);
        const bool wayOn = findTheWayOn();
        EXPECT_TRUE(wayOn) << "no way on within a few presses: " << testing::PrintToString(chain())
                           << "\n"
                           << harness->dump();
        if (wayOn) goHomeToHear();
        held->release();
        quiesce();
        judge();
        ASSERT_NO_FATAL_FAILURE(tearDownTheSeed());
        trace_ << "reached: ";
        for (const Kind kind : reached_) trace_ << nameOf(kind) << " ";
        trace_ << "\n";
        if (failures() != failuresBefore) {
            std::cout << "FAILING SEED " << seed << " " << deviceName << "\n" << trace_.str();
        } else if (std::getenv("VAZ_EXPLORE_TRACE")) {
            std::cout << trace_.str();
        }
    }

    // Takes the seed's windows and service down, once their exchanges have ended, and
    // fails the seed when a window's delegate or secure manager outlives it: something that
    // can no longer end (a request dropped from its queue, say) still holds it, and would
    // show only as a leak when the process ends, without naming the seed.
    void tearDownTheSeed() {
        held.reset();
        wire.reset();
        ASSERT_TRUE(harness->waitUntil(
            [] { return HttpClient::shared().openExchangeCountForTesting() == 0; }, kEventBound))
            << "an exchange with the service was still open at the seed's end";
        finish();
        env.reset();
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            EXPECT_TRUE(windows_[i].delegate.expired() && windows_[i].manager.expired())
                << "window " << i << " of the seed outlived its end: its "
                << (windows_[i].manager.expired() ? "delegate" : "secure manager")
                << " is still held";
        }
        windows_.clear();
    }

    // Notes the window just started, to see it go at the seed's end.
    void noteWindow() {
        if (!delegate) return;
        windows_.push_back({delegate, delegate->secureManager()});
    }

    // Every statement agreed with the service when it was made, the last one of each request
    // with what the service records at the end; and the service took each approved
    // assignment's approval once, so that no pushed payment moved money twice.
    void judge() {
        std::size_t approvedAssignments = 0;
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            const Request& request = requests_[i];
            const Recorded atEnd = recorded(i);
            if (request.source == Source::Push && atEnd == Recorded::Approved)
                ++approvedAssignments;
            for (std::size_t s = 0; s < request.statements.size(); ++s) {
                const Statement& said = request.statements[s];
                const bool last =
                    s + 1 == request.statements.size() && !request.closedByPressSinceTold;
                EXPECT_TRUE(agrees(said.told, said.then, said.expiredThen,
                                   last ? std::optional(atEnd) : std::nullopt))
                    << "request " << i << " (" << request.text << ", a " << nameOf(request.source)
                    << " request): the window told " << nameOf(said.told) << " by " << said.how
                    << " while the service had it " << nameOf(said.then)
                    << (last ? std::string(", and records it ") + nameOf(atEnd) + " at the end"
                             : std::string());
            }
            // What ended a request is told as the service records it, whatever closed its
            // flow, the person's own cancel included: an approval the service took is told
            // as approved; a flow the person's press closed, with nothing said since, ends
            // cancelled at the service. Unless nothing here could answer it any more, or the
            // window that could tell was closed.
            const bool nobodyHereToAnswer = request.source == Source::Push &&
                                            (ended_[request.holder] || removed_[request.holder]);
            if (request.cannotBeAnsweredTold || request.expired || nobodyHereToAnswer ||
                request.leftUntoldByAClosedWindow)
                continue;
            const bool toldLast = !request.statements.empty() && !request.closedByPressSinceTold;
            if (toldLast && request.approvalAndCancelLost &&
                request.statements.back().told == Told::Unknown)
                continue;
            if (atEnd == Recorded::Approved) {
                EXPECT_TRUE(toldLast && request.statements.back().told == Told::Approved)
                    << "request " << i << " (" << request.text << ", a " << nameOf(request.source)
                    << " request): the service approved it, and the window "
                    << (request.statements.empty() ? std::string("never told it")
                        : request.closedByPressSinceTold
                            ? std::string(
                                  "closed its flow at the person's press and said nothing since")
                            : std::string("told it ") + nameOf(request.statements.back().told) +
                                  " last");
            }
            // What the window said it did not know, the service has decided since: kept, it
            // is told to its person at their home once the service says, a cancel the person
            // or a push sent as much as an approval.
            const bool itsPersonGone =
                request.answered && (ended_[request.holder] || removed_[request.holder]);
            if (toldLast && request.statements.back().told == Told::Unknown &&
                atEnd != Recorded::Approved && !itsPersonGone) {
                ADD_FAILURE() << "request " << i << " (" << request.text << ", a "
                              << nameOf(request.source)
                              << " request): the window last said it did not know what became "
                                 "of it, and never told that the service "
                              << (atEnd == Recorded::Cancelled ? "cancelled it"
                                                               : "still holds it waiting");
            }
            if (atEnd == Recorded::Pending && request.closedByPressSinceTold) {
                ADD_FAILURE() << "request " << i << " (" << request.text << ", a "
                              << nameOf(request.source)
                              << " request): the person's press closed its flow and the window "
                                 "said nothing since, while the service still holds it";
            }
        }
        // On a working network, a request a push interrupted ends cancelled: a refusal told
        // truthfully is still a cancel that should have gone through.
        for (const Interruption& interruption : interruptions_) {
            if (!interruption.overAWorkingNetwork) continue;
            for (const std::size_t i : interruption.requests) {
                const Request& request = requests_[i];
                if (request.expired || request.cannotBeAnsweredTold || request.answererEnded ||
                    (request.source == Source::Push &&
                     (ended_[request.holder] || removed_[request.holder])))
                    continue;
                EXPECT_NE(recorded(i), Recorded::Pending)
                    << "request " << i << " (" << request.text << ", a " << nameOf(request.source)
                    << " request) was interrupted by push " << interruption.push
                    << " while the network worked, and the service still holds it";
            }
        }
        // Every transfer the service made was told to the person, unless nobody here can
        // hear of it any more (none is told that the service did not make: judged as told).
        for (const auto type :
             {devserver::WalletTransaction::kWithdrawal, devserver::WalletTransaction::kPayback}) {
            for (std::size_t person = 0; person < people_; ++person) {
                if (ended_[person] || removed_[person]) continue;
                EXPECT_GE(toldMovedTo(person, type), transfersMovedFor(person, type))
                    << "the service made " << transfersMovedFor(person, type)
                    << (type == devserver::WalletTransaction::kWithdrawal ? " fetches"
                                                                          : " pay-backs")
                    << " for person " << person << " since the start (" << transfersMoved(type)
                    << " for everyone, " << transfersMovedForThoseHere(type)
                    << " for people still here), and the window told them "
                    << toldMovedTo(person, type) << " made (everyone " << toldMovedOf(type) << ")";
            }
        }
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            // A request the person never saw nor heard of may wait at the service unseen. A
            // web page's or an app's request is the window's to show only while the window
            // that took its link runs: closed before, it is the page's or the app's to offer
            // again.
            const bool linkLeftWithItsWindow =
                requests_[i].source != Source::Push && requests_[i].window < windowStarts_;
            // A push the closed window never showed waits at the service for its holder, who
            // is asked about it at their next start, or pick whose home check is answered;
            // until then it is untold. The service offers a holder only their latest
            // assignment: one pushed after it stands in its place. One that ran out meanwhile
            // is offered to nobody.
            bool supersededForItsHolder = false;
            for (std::size_t later = i + 1; later < requests_.size(); ++later) {
                supersededForItsHolder |= requests_[later].source == Source::Push &&
                                          requests_[later].holder == requests_[i].holder;
            }
            const bool pushLeftForItsHolder =
                requests_[i].source == Source::Push && requests_[i].window < windowStarts_ &&
                (atHomeInWindow_[requests_[i].holder] < windowStarts_ + 1 ||
                 supersededForItsHolder || requests_[i].expired);
            // A push that never came leaves its assignment to the window's own checks, which
            // offer it at a start or a pick, but need not come. One whose own screen came
            // without its words (their fetch spoiled) and that the person's press closed was
            // the person's to end: it must end cancelled.
            const bool cancelledByItsPerson =
                requests_[i].closedByPressSinceTold && recorded(i) == Recorded::Cancelled;
            EXPECT_TRUE(requests_[i].seen || !requests_[i].statements.empty() ||
                        requests_[i].cannotBeAnsweredTold || linkLeftWithItsWindow ||
                        pushLeftForItsHolder || requests_[i].pushLost || cancelledByItsPerson)
                << "request " << i << " (" << requests_[i].text << ", a "
                << nameOf(requests_[i].source) << " request) was neither shown nor told; the "
                << "service records it " << nameOf(recorded(i));
        }
        // An assignment the service took as approved is one the person typed the PIN over:
        // a decision is never carried over to another assignment a fetch brought.
        for (std::size_t i = 0; i < requests_.size() && !pinOnARequestNotCome_; ++i) {
            if (requests_[i].source != Source::Push || recorded(i) != Recorded::Approved) continue;
            EXPECT_TRUE(pinTypedOn_.count(i))
                << "request " << i << " (" << requests_[i].text
                << ", a pushed request) was approved at the service, and the PIN was never "
                   "typed over it";
        }
        EXPECT_EQ(approvalsTaken() - approvalsBefore_, approvedAssignments)
            << "the service took another number of approvals than the assignments it records "
               "approved: a payment among them may have moved money twice";
    }

    static int failures() {
        const auto* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        int count = 0;
        for (int i = 0; i < result->total_part_count(); ++i) {
            if (result->GetTestPartResult(i).failed()) ++count;
        }
        return count;
    }

    std::unique_ptr<TestServiceEnvironment> env;
    std::unique_ptr<HeldReplies> held;
    std::unique_ptr<WireRelay> wire;
    std::shared_ptr<FakeBiometricPrompt> biometrics = std::make_shared<FakeBiometricPrompt>();
    Device device_ = Device::Phone;
    std::size_t people_ = 1;
    std::vector<std::string> names_;
    std::vector<Request> requests_;
    // How many times the window has started again within the seed.
    std::size_t windowStarts_ = 0;
    // Per person: 1 + the last window start at which their home opened past its check, 0
    // for none.
    std::vector<std::size_t> atHomeInWindow_;
    std::vector<Interruption> interruptions_;
    // Pushes on their way late: the request, and how many events are left before it comes.
    struct LatePush {
        std::size_t request;
        std::uint32_t eventsLeft;
    };
    std::vector<LatePush> latePushes_;
    // The result screens already heard, held weakly.
    std::vector<std::weak_ptr<ui::ViewController>> countedResults_;
    // The request whose screen showed last.
    std::optional<std::size_t> lastShown_;
    // The requests whose approvals were open at the last look, and the one on top when the
    // person last pressed something.
    std::vector<std::size_t> lastOpen_;
    std::optional<std::size_t> pressedOn_;
    // The same, kept past later events until an alert of a cancel tells of it.
    std::optional<std::size_t> cancelPressedOn_;
    // Approvals a person's press closed, oldest first, and whether an alert has told of
    // their cancel not being confirmed.
    struct ClosedByPress {
        std::size_t request;
        bool toldUnconfirmed;
    };
    std::vector<ClosedByPress> closedByPress_;
    // The alert last counted, and every alert seen so far, held weakly.
    std::weak_ptr<ui::Popup> lastPopup_;
    std::vector<std::weak_ptr<ui::Popup>> knownPopups_;
    // Each popup as it was first seen, shown or waiting: the requests whose approvals were
    // in the window then, and whether the pad's picker asked who answers one; and whether
    // its words have been judged over something that came after them.
    struct Raised {
        std::weak_ptr<ui::Popup> popup;
        std::vector<std::size_t> formsThen;
        bool pickerThen = false;
        bool judged = false;
    };
    std::vector<Raised> raised_;
    // Approval forms told that nothing waits for them, or that their request ran out.
    std::vector<std::weak_ptr<ui::ViewController>> nothingToAnswer_;
    // The requests the right PIN was typed over; and whether it was once typed on an
    // approval whose request had not come yet.
    std::set<std::size_t> pinTypedOn_;
    bool pinOnARequestNotCome_ = false;
    std::size_t openedSeen_ = 0;
    std::size_t approvalsBefore_ = 0;
    // Per person: logged out and no PIN typed since; the service ended the activation;
    // removed from the pad.
    std::vector<bool> loggedOut_;
    std::vector<bool> ended_;
    std::vector<bool> removed_;
    bool homeWithoutPinSeen_ = false;
    // The service holds its replies (until let go).
    bool holding_ = false;
    // How many more events the wire's latency lasts.
    std::uint32_t slowEventsLeft_ = 0;
    // How many delays were given to the wire for an exchange to come, and for one on its way.
    std::size_t delaysArmed_ = 0;
    std::size_t delaysOnItsWay_ = 0;
    // Per type of transfer: how many the service recorded before the seed.
    std::map<std::int32_t, std::size_t> transfersBefore_;
    // Per person and type of transfer: how many the window told them as made.
    std::map<std::pair<std::size_t, std::int32_t>, std::size_t> toldMoved_;
    // The last alert that told a transfer as made, while it may still show.
    struct MoneyAlert {
        std::weak_ptr<ui::Popup> alert;
        std::size_t person = 0;
        std::int32_t type = 0;
        // The person's press took it off the window.
        bool answered = false;
    };
    std::optional<MoneyAlert> moneyAlert_;
    std::map<std::pair<std::size_t, std::int32_t>, std::size_t> transfersKnown_;
    std::map<std::pair<std::size_t, std::int32_t>, std::size_t> transfersKnownBefore_;
    bool movedTwiceSeen_ = false;
    std::set<Kind> reached_;
    // How many events the seed has walked, for the pictures VAZ_EXPLORE_PICTURES asks for.
    std::size_t eventsWalked_ = 0;
    struct Started {
        std::weak_ptr<DazodozRozodeVazAppDelegate> delegate;
        std::weak_ptr<QXSDazodozSecureManager> manager;
    };
    std::vector<Started> windows_;
    std::ostringstream trace_;
};

struct Seed {
    Device device;
    std::uint32_t seed;
    // The events the seed's schedule must reach, so that the fixed seeds together still
    // reach every event after the draw changes.
    std::vector<Kind> reaches;
    // A written schedule, walked instead of the seed's own draw.
    const char* schedule = nullptr;
};

class ScheduleExplorerSeeds : public ScheduleExplorer, public testing::WithParamInterface<Seed> {};

TEST_P(ScheduleExplorerSeeds, TheWindowAgreesWithTheServiceAndFindsAWayOn) {
    const Seed& seed = GetParam();
    std::vector<Event> schedule = drawSchedule(seed.seed, seed.device);
    if (seed.schedule) {
        std::string unread;
        const auto written = readSchedule(seed.schedule, unread);
        ASSERT_TRUE(written) << "the schedule has a word it cannot read: " << unread;
        schedule = *written;
    }
    explore(seed.device, seed.seed, schedule);
    for (const Kind kind : seed.reaches) {
        EXPECT_TRUE(reached_.count(kind)) << "the schedule no longer reaches " << nameOf(kind);
    }
}

// The seeds the test command runs, each a second or two: drawn seeds that between them reach
// every event (each names those it must reach, so that a change of the draw that loses one
// fails here), and the schedules of seeds that once found a fault, written out as they were
// drawn when they did.
INSTANTIATE_TEST_SUITE_P(
    Fixed, ScheduleExplorerSeeds,
    testing::Values(
        // Drawn seeds that between them reached every event, written out as they were drawn
        // before the draw took late and lost pushes and lost transfers.
        Seed{Device::Phone,
             5027,
             {Kind::App, Kind::Escape, Kind::Expire, Kind::Hold, Kind::Kill, Kind::LetGo,
              Kind::Push, Kind::Tap, Kind::Web},
             "release-one(728) expire(557) push(413) app(45) escape(920) tap(531) let-go(109) "
             "tap(632) release-one(183) web(213) hold(728) kill(312)"},
        Seed{Device::Phone,
             5059,
             {Kind::PinAndEnter, Kind::Pushes, Kind::Restart, Kind::Wire, Kind::WrongPin},
             "log-out(83) wrong-pin(249) drop(465) fetch(148) wire(328) wire(460) pin+enter(142) "
             "pushes(12) restart(68)"},
        Seed{Device::Phone,
             5061,
             {Kind::EndActivation, Kind::LogOutFaulted, Kind::WireChain},
             "escape(103) drop(582) kill(674) end-activation(425) pin+enter(685) escape(611) "
             "wire-chain(245) end-activation(518) wire(142) log-out-faulted(415)"},
        Seed{Device::Phone,
             5024,
             {Kind::LogOut},
             "escape(847) tap(390) tap(190) wire(722) log-out(356) escape(565) kill(75) "
             "log-out(463) web(200) app(895) escape(61)"},
        Seed{Device::Phone,
             5029,
             {Kind::Fetch},
             "kill(36) tap(130) tap(539) fetch(164) hold(402) wrong-pin(578)"},
        Seed{Device::Phone,
             5080,
             {Kind::ReleaseOne},
             "hold(843) app(175) release-one(766) pushes(844) push(891)"},
        Seed{Device::Pad,
             5005,
             {Kind::Drop, Kind::PayBack},
             "pin+enter(647) drop(770) escape(48) pay-back(353) expire(209) drop(548) "
             "log-out(225) switch(753) escape(849)"},
        Seed{Device::Pad,
             5016,
             {Kind::Remove},
             "tap(186) end-activation(955) release-one(232) drop(137) hold(712) pushes(985) "
             "wire(402) remove(214)"},
        Seed{Device::Pad,
             5098,
             {Kind::Pick},
             "drop(521) switch(909) wrong-pin(15) app(614) push(742) switch(92) fetch(936) "
             "end-activation(736) fetch(790) pick(825)"},
        // Drawn seeds that reached late and lost pushes and lost transfers, written out as
        // they were drawn before the draw took delays and lost approvals.
        Seed{Device::Pad,
             44,
             {Kind::LatePush, Kind::LostPush, Kind::TransferLost},
             "pin+enter(857) tap(523) transfer-lost(296) restart(291) lost-push(922) pay-back(295) "
             "pick(494) app(147) late-push(403)"},
        Seed{Device::Phone,
             25,
             {Kind::LatePush, Kind::TransferLost},
             "transfer-lost(378) pushes(157) push(687) late-push(612) escape(157) pin+enter(364) "
             "release-one(209) kill(783) tap(957)"},
        Seed{Device::Phone,
             49,
             {Kind::LostPush, Kind::TransferLost},
             "transfer-lost(472) lost-push(126) transfer-lost(602) log-out-faulted(333) "
             "pay-back(102) drop(561) pin+enter(492)"},
        // Drawn seeds that reached delays on the wire and lost approvals, written out.
        Seed{Device::Phone,
             188,
             {Kind::Delay, Kind::ApprovalLost},
             "approval-lost(609) delay(446) escape(879) approval-lost(128) kill(155) "
             "transfer-lost(888) log-out(708)"},
        Seed{Device::Pad,
             85,
             {Kind::Delay, Kind::ApprovalLost},
             "switch(781) approval-lost(859) remove(84) drop(605) delay(402) push(448) "
             "lost-push(469)"},
        // A lost transfer whose person's account a card payment elsewhere moves by the
        // transfer's amount: between the transfer the service made and its look-up, the other
        // way (a fetch); behind the open form, before its OK (a pay-back); between the reads
        // before the transfer and the transfer (a pay-back).
        Seed{Device::Phone, 10, {Kind::CardPayment}, "transfer-lost(10)"},
        Seed{Device::Pad, 7, {Kind::CardPayment}, "transfer-lost(7)"},
        Seed{Device::Phone, 15, {Kind::CardPayment}, "transfer-lost(15)"},
        // "Bekreft oppdrag" opened the person's waiting assignment before its push came; the
        // push came late, for the same assignment, and the explorer took it for one that
        // ended that assignment's approval, to be cancelled at the service.
        Seed{Device::Pad,
             10744,
             {},
             "restart(382) transfer-lost(832) late-push(248) tap(851) late-push(690) remove(504) "
             "wire-chain(398) approval-lost(155) escape(358)"},
        // The login the person switches away from comes only after a logout and a pick, which
        // the draws seldom line up.
        Seed{Device::Pad,
             5,
             {Kind::Switch},
             "escape(0) log-out(0) pick(0) switch(0) pick(1) pin+enter(0)"},
        // The alert of an approval that went through before the push that ended it tells of
        // that request, whose screen has gone by then.
        Seed{Device::Phone,
             45,
             {},
             "let-go(611) push(944) escape(157) drop(923) hold(777) pin+enter(399) push(166) "
             "drop(537) tap(760) escape(902) pin+enter(629) pin+enter(218) tap(80) tap(577) "
             "escape(404) tap(334) tap(48) tap(770) pin+enter(663) tap(460) escape(869) "
             "push(409) hold(508) hold(347)"},
        // A web page's request that came while a pushed one was open and was declined at the
        // start's question ("Nei") was dropped unseen.
        Seed{Device::Phone, 1, {}, "push(1) web(287) tap(0)"},
        // A start whose check met a spoiled answer ("Kunne ikke overføre responsen"), or an
        // assignment that had expired meanwhile, stayed on its empty router.
        Seed{Device::Phone, 412, {}, "web(412) hold(0) wire(923)"},
        Seed{Device::Phone,
             464,
             {},
             "restart(19) tap(625) restart(658) hold(184) log-out(259) tap(467) expire(458) "
             "tap(709)"},
        // Another app's or a web page's request that came while a pushed one was open was
        // neither shown nor told once a later push or a lost answer took the start's place.
        Seed{Device::Phone,
             111,
             {},
             "app(76) expire(222) log-out(161) drop(534) push(24) let-go(673) drop(444) wire(969) "
             "tap(296)"},
        Seed{Device::Phone,
             120,
             {},
             "tap(278) let-go(646) log-out(279) wrong-pin(852) push(484) web(999) hold(883) "
             "escape(705) release-one(769) end-activation(262) wire(319) pin+enter(697)"},
        // A web page's payment or identification whose person the service no longer knew
        // answered every press with the same refusal and no way on.
        Seed{Device::Phone, 2, {}, "web(997) tap(0) end-activation(0) tap(0)"},
        Seed{Device::Phone, 6, {}, "web(998) tap(0) end-activation(0) tap(0)"},
        // A decision taken while the assignment's fetch still held the queue let a signed
        // request behind it go first with a later counter: the service refused the other for
        // its sequence, and the person had to enrol again.
        Seed{Device::Phone, 1126, {}, "app(581) tap(7) wrong-pin(365)"},
        // A push that ended an approval whose fetch had failed waited for that fetch forever:
        // the new request never came, and the window held its secure manager.
        Seed{Device::Phone,
             918,
             {},
             "log-out(371) wrong-pin(700) hold(949) pin+enter(328) drop(806) push(372)"},
        Seed{Device::Phone, 3, {}, "push(737) let-go(360) tap(840) pin+enter(981) escape(514)"},
        Seed{Device::Phone, 4, {}, "hold(631) push(489) let-go(319) tap(482)"},
        Seed{Device::Phone, 5, {}, "hold(767) tap(6) hold(792) push(88) escape(879)"},
        Seed{Device::Phone, 20, {}, "hold(87) drop(324) pin+enter(273) pin+enter(587) tap(167)"},
        Seed{Device::Phone,
             599,
             {},
             "hold(557) pin+enter(266) pin+enter(549) push(336) hold(274) drop(559)"},
        Seed{Device::Phone,
             2602,
             {},
             "hold(974) pin+enter(185) push(818) tap(871) drop(649) hold(317) drop(854)"},
        // A fetch whose answer was lost, and whose look-ups were spoiled too, was made again
        // while the first was still unknown: the money moved twice.
        Seed{Device::Phone,
             9101,
             {},
             "pin+enter(0) tap(0) fetch(227) tap(0) tap(0) tap(0) fetch(0)"},
        // A fetch or a pay-back whose answer was on its way when a push took its screen was
        // made at the service and never told.
        Seed{Device::Phone, 9105, {}, "pin+enter(0) tap(0) fetch(2)"},
        Seed{Device::Phone, 9109, {}, "pin+enter(0) tap(0) pay-back(2)"},
        // A cancel whose answer the wire spoiled (a 500), and a person's cancel of a request
        // the service had already cancelled for a newer push, were told as not made.
        Seed{Device::Pad,
             27,
             {},
             "pick(504) wire(320) release-one(349) pick(897) hold(193) tap(511) wire(786) "
             "tap(486)"},
        Seed{Device::Pad,
             361,
             {},
             "wrong-pin(371) pick(92) remove(229) hold(0) push(831) push(156) log-out(436) "
             "escape(756) push(805) tap(950)"},
        Seed{Device::Pad, 3, {}, "push(737) let-go(360) tap(840) pin+enter(981) escape(514)"},
        Seed{Device::Pad, 6, {}, "pin+enter(403) tap(234) let-go(647) pin+enter(904)"},
        Seed{Device::Pad,
             8,
             {},
             "drop(481) hold(117) tap(816) tap(552) tap(488) kill(493) drop(937)"},
        Seed{Device::Pad,
             459,
             {},
             "kill(864) pin+enter(287) hold(582) kill(345) push(614) hold(171)"},
        Seed{Device::Pad,
             766,
             {},
             "kill(530) kill(864) pin+enter(427) hold(944) push(714) kill(6) pin+enter(199) "
             "pin+enter(764)"},
        // An approval answered empty, then its look-up answered empty too: the push that
        // followed told it as approved, which the service never recorded.
        Seed{Device::Pad,
             5054,
             {},
             "pick(514) wire(815) hold(752) wire(91) pin+enter(621) escape(719) wrong-pin(688) "
             "switch(654) escape(430) drop(73) release-one(753) push(641)"},
        // The bar's cancel pressed while a push's cancel of the same assignment was under
        // way sent a second one, whose lost fetch was told as "could not be cancelled"
        // although the first had cancelled it.
        Seed{Device::Pad,
             5896,
             {},
             "pick(133) wrong-pin(769) hold(151) push(405) escape(703) escape(14) "
             "end-activation(323) wire(544)"},
        // A pay-back a push took the form of, made while the person was away from their
        // home, was never told once they came back to it: the pending assignment's question
        // held it back, and its "Nei" left the home without a word.
        Seed{Device::Pad,
             5073,
             {},
             "release-one(326) end-activation(607) tap(692) pin+enter(490) pay-back(394) "
             "tap(453) let-go(792) restart(406)"},
        // The bar's cancel pressed while the form's fetch after a wrong PIN was on its way
        // closed the flow and sent no cancel: that fetch's answer was lost, and the request
        // the person cancelled stayed waiting at the service, unseen.
        Seed{Device::Phone,
             5580,
             {},
             "log-out(151) pay-back(184) wrong-pin(386) hold(857) wire(544) pin+enter(804) "
             "wire-chain(687) tap(569) hold(272) pay-back(498)"},
        // "Logg ut" pressed on the pad's home while the service held its answer, and the home
        // still opened a pay-back for the person leaving: made, and told to nobody.
        Seed{Device::Pad,
             5638,
             {},
             "escape(323) hold(694) pin+enter(862) hold(189) log-out(790) pay-back(549) "
             "push(112) pick(924)"},
        // The pad's check at a person's pick answered 500: the home opened empty, without
        // knowing the person's session or what waited for them, and a request pushed for
        // them stayed at the service unseen.
        Seed{Device::Pad,
             6384,
             {},
             "end-activation(404) pushes(340) drop(772) wire(678) pin+enter(903) restart(787) "
             "switch(630) fetch(718) log-out-faulted(657) tap(997) hold(798) hold(42)"},
        // Another app's payment form took the PIN after a push had sent its cancel: the
        // approval went through behind the lost cancel, and the cancel sent again, refused,
        // was told as the one that had cancelled it.
        Seed{Device::Phone,
             5221,
             {},
             "pin+enter(493) let-go(525) restart(463) app(389) hold(426) push(318) "
             "pin+enter(568) drop(920) release-one(330) log-out(842) hold(331)"},
        // A push came while the look-up after a lost approval was on its way, and that
        // look-up's answer was lost too: the approval the service had taken was told as
        // "could not be cancelled".
        Seed{Device::Pad,
             7517,
             {},
             "wire-chain(788) release-one(4) pin+enter(357) hold(580) fetch(524) pick(387) "
             "wire-chain(168) fetch(970) fetch(18) pin+enter(330) push(748)"},
        // A pay-back whose answer the wire spoilt after a push had brought the other person
        // forward was looked up under that person's keys: told to them as not confirmed, and
        // never to its own person at their home, although the service had made it.
        Seed{Device::Pad,
             7124,
             {},
             "fetch(829) escape(707) pay-back(478) wire-chain(942) log-out-faulted(191) "
             "wire(810) tap(632) tap(426) pushes(240)"},
        // A pick after the window started again met its home's check lost on the wire: the
        // person rightly went back to the picker, where the pushed payment still waits.
        Seed{Device::Pad,
             7327,
             {},
             "drop(938) push(412) wire(460) hold(502) push(862) push(487) restart(264) "
             "tap(885) pay-back(211) tap(465) switch(147) fetch(292) "},
        // A fetch learnt as made behind an error's alert, and the window closed before that
        // alert was answered: "Overført" never showed, and no later start told it. (A lost
        // transfer is looked up at once now, so this one no longer waits there: the next
        // schedule walks that road.)
        Seed{Device::Phone,
             7128,
             {},
             "drop(313) fetch(917) tap(109) fetch(871) drop(425) restart(24) log-out(278)"},
        // A push for the person removed from the pad brings its alert over the other's fetch
        // form while the fetch's answer is held; "Overført" comes behind that alert, and the
        // window closes before either is answered: the next start must tell it.
        Seed{Device::Pad,
             1,
             {},
             "tap(0) log-out(0) remove(3) pick(0) pin+enter(0) tap(1) fetch(1) push(2) let-go(0) "
             "restart(0)"},
        // The look-up of a fetch whose answer was lost, asked under its person's keys, is
        // answered after a push has brought the pad's picker and the other person was picked:
        // what it learnt is told at its own person's home, never over the other's request.
        Seed{Device::Pad,
             12,
             {},
             "tap(0) fetch(1) drop(1) release-one(0) push(2) pick(1) let-go(0)"},
        // An approval answered that its assignment had expired, while a push waited: the push
        // said that the request had been cancelled for it, which the service never did.
        Seed{Device::Pad,
             8553,
             {},
             "expire(533) remove(91) log-out(583) end-activation(346) hold(162) pin+enter(517) "
             "pushes(453)"},
        Seed{Device::Pad,
             8918,
             {},
             "log-out(980) fetch(175) expire(122) pay-back(774) log-out(98) hold(907) "
             "end-activation(222) pin+enter(889) tap(757) expire(196) pushes(384) pushes(419)"},
        Seed{Device::Phone, 8553, {}, "expire(0) hold(0) pin+enter(0) push(2)"},
        // An approval from the start's "Bekreft oppdrag" whose answer was lost, then a push:
        // fetched again, the pending assignment was the new one, so the approval's own was
        // neither cancelled nor told, and waited at the service until it expired. Lost
        // before the service it ends cancelled; after it, it is told approved.
        Seed{Device::Phone,
             116,
             {},
             "release-one(908) wire-chain(361) wrong-pin(986) wire(959) web(961) pin+enter(635) "
             "wire(396) restart(403) pin+enter(706) drop(280) drop(299) fetch(277) pay-back(361) "
             "restart(718) push(684) push(332) web(301) tap(157) fetch(713) drop(235) wire(265) "
             "wrong-pin(514) push(994) let-go(127)"},
        Seed{Device::Phone, 118, {}, "restart(0) tap(1) wire(1) pin+enter(0) push(2)"},
        Seed{Device::Phone, 117, {}, "restart(0) tap(1) wire(0) pin+enter(0) push(2)"},
        // A PIN typed while the fetch after a wrong one was on its way, on the start's own
        // fetch, while a newer assignment whose push was lost waited: that fetch brings the
        // newer one, which must be shown, not approved with the PIN meant for the first.
        Seed{Device::Phone,
             8,
             {},
             "restart(0) tap(1) lost-push(0) hold(0) wrong-pin(0) release-one(0) pin+enter(0) "
             "let-go(0)"},
        // A push that took away a pay-back form whose transfer the service had made, its
        // answer lost, must not say that no money moved.
        Seed{Device::Phone,
             98,
             {},
             "tap(292) pay-back(779) let-go(113) drop(735) release-one(369) wire(455) push(865)"},
        // A push whose assignment's fetch was answered empty left its screen without words;
        // the person's "Avbryt" there sent nothing, and the assignment waited at the service.
        Seed{Device::Phone, 124, {}, "transfer-lost(633) push(880)"},
        // A web page's identification a push had ended took the PIN while the push's cancel
        // was on its way: the approval went through behind the lost cancel, and the cancel
        // sent again, refused, was told as the one that had cancelled it. (Phone seed 5 at
        // length 24, shortened; walked under a seed whose name is free.)
        Seed{Device::Phone,
             9,
             {},
             "web(88) tap(527) transfer-lost(885) hold(425) pushes(434) wire(560) pin+enter(416)"},
        // A push come late for the assignment "Hent oppdrag" had opened: the window cancelled
        // its own assignment for it and opened the cancelled one again; once the activation
        // ended, the refused cancel was said to open it again on a device the service no
        // longer knew.
        Seed{Device::Phone,
             10836,
             {},
             "pin+enter(261) tap(318) wrong-pin(714) late-push(728) tap(574) transfer-lost(546) "
             "let-go(375) end-activation(297) push(433)"},
        // Two pushed requests whose outcomes were not known, one approved behind its lost
        // answer and the other cancelled by a later push whose answer was lost too, both
        // learnt after a restart: the approval was told in the push's plain words, which
        // named neither, as the later request was shown and cancelled meanwhile.
        Seed{Device::Phone,
             10596,
             {},
             "drop(176) late-push(681) approval-lost(823) wire(996) pushes(585) restart(139) "
             "fetch(450) pin+enter(484) escape(249) wire(349) restart(722)"},
        // A learnt outcome's own words at the home ("«Oppdrag 2» ble godkjent.") were taken
        // for no words at all, so that a right answer failed as never told.
        Seed{Device::Pad,
             19,
             {},
             "delay(645) push(504) escape(92) escape(159) transfer-lost(440) pin+enter(586) "
             "tap(985) fetch(374) approval-lost(60) escape(311)"},
        // The pad's words that a person's activation ended name the person, and were not
        // counted as telling that their waiting request can no longer be answered here.
        Seed{Device::Pad,
             478,
             {},
             "log-out-faulted(55) wire-chain(624) transfer-lost(582) end-activation(725) "
             "transfer-lost(570) pushes(51) fetch(709) release-one(68) pin+enter(935) "
             "end-activation(820) expire(308) drop(827) remove(729) pick(708) tap(900) wire(924) "
             "transfer-lost(385) expire(237) expire(932) pin+enter(910) transfer-lost(406) "
             "hold(452) hold(107) delay(509) end-activation(696) delay(491) transfer-lost(515) "
             "tap(685) expire(995) pin+enter(740)"},
        // The walk home to hear of a fetch stopped at the other person's login and judged
        // before the fetch's own person was picked, where the window tells it.
        Seed{Device::Pad,
             11621,
             {},
             "release-one(419) release-one(166) escape(946) log-out(300) log-out(104) drop(682) "
             "tap(597) fetch(239) app(420) transfer-lost(784)"},
        // The person in front leaves, and the other comes, by "Logg ut" at a home and by
        // "Bytt bruker" at a login left without the PIN.
        Seed{Device::Pad, 13023, {Kind::Leave}, "escape(0) leave(2) leave(8) leave(0)"},
        // A kept request is told about itself, to its own person, from what the service holds
        // of it. Each of these walks a road on which the window told otherwise.
        //
        // Person 1's approval lost after the service took it, the window closed, and person 0
        // picked at the next start: person 0's home told person 1's payment approved.
        Seed{Device::Pad, 13003, {}, "hold(0) pin+enter(0) drop(1) restart(0) pick(0)"},
        // A web page's request open for person 1, whose cancel under a push for person 0 is
        // lost: sent again while person 0 answers, and told at person 0's home.
        Seed{Device::Pad,
             13007,
             {Kind::CancelLost},
             "web(0) pick(1) tap(0) cancel-lost(19) tap(0) pick(0) escape(0)"},
        // "Hent oppdrag", the approval's answer lost before the service while a newer
        // assignment waits, its push lost; "Prøv igjen" brings the newer one, which is
        // approved: the first was told approved, while the service still holds it waiting.
        Seed{Device::Phone,
             13001,
             {Kind::OfferedApprovalLost},
             "offered-approval-lost(128) tap(1) pin+enter(0) tap(0)"},
        // A made-up record of a fetched approval, for a request the service never had: told
        // approved at the next start.
        Seed{Device::Phone, 13003, {Kind::ForgedRecord}, "escape(0) forged-record(0)"},
        // An approval kept from before the window closed, "Ja" at the start's offer of it, and
        // a push that cancels it: once the new request is approved, the first is told as still
        // waiting, and opens again as an empty form that takes the PIN.
        Seed{Device::Phone,
             13005,
             {},
             "hold(0) pin+enter(0) drop(0) let-go(0) restart(0) tap(1) push(2) tap(0) "
             "pin+enter(0) tap(0) tap(0) tap(0) pin+enter(0)"},
        // A push's cancel whose answer is lost, before the service and after it, and the
        // person's own "Avbryt" likewise: told as not known, and never told again.
        Seed{Device::Phone, 13007, {}, "cancel-lost(17)"},
        Seed{Device::Phone, 13009, {}, "cancel-lost(25)"},
        Seed{Device::Phone, 13011, {}, "cancel-lost(16)"},
        Seed{Device::Phone, 13013, {}, "cancel-lost(24)"},
        // An approval lost before the service, kept; another assignment made, the window
        // started again, and "Nei" at the start's offer of the other: the first is never
        // told, while the service holds it waiting.
        Seed{Device::Phone,
             13015,
             {Kind::OfferDeclined},
             "hold(0) pin+enter(0) drop(0) offer-declined(0)"},
        // Words over a new request's approval, or the pad's picker that asks who answers one,
        // that were said before it came and are not true of it: "Overført" from a fetch at
        // the home; "Oppdraget er utløpt." after an expired request's "Avbryt"; the service's
        // refusal of a pay-back (phone and pad); "Du har ingen ventende oppdrag" after "Hent
        // oppdrag" found nothing; the running window's words that it did not take a link,
        // queued behind the form's own and shown over the request that came next. (The
        // transfer's "Vi vet ennå ikke ..." is walked by phone seeds 25, 98 and 124 above.)
        Seed{Device::Phone, 13017, {}, "escape(0) fetch(0) push(1)"},
        Seed{Device::Phone, 13019, {}, "expire(0) escape(0) push(1)"},
        Seed{Device::Pad, 13011, {}, "expire(0) escape(0) push(0)"},
        Seed{Device::Phone, 13021, {Kind::RefusedTransfer}, "escape(0) refused-transfer(3)"},
        Seed{Device::Pad, 13015, {}, "escape(0) refused-transfer(3)"},
        Seed{Device::Phone, 13023, {}, "escape(0) tap(0) push(1)"},
        Seed{Device::Phone,
             13025,
             {Kind::RunningLink},
             "hold(0) pin+enter(0) drop(0) running-link(0) push(3)"},
        // A push for the person removed from the pad, while the other's approval is open:
        // its words that the request is for nobody here stand over that approval.
        Seed{Device::Pad,
             13019,
             {Kind::Remove},
             "escape(0) log-out(0) remove(2) pick(1) pin+enter(0) push(2) push(0)"},
        // Drawn walks of seeds 12001-13000 that found a fault, as they were drawn: a person's
        // ended activation offered over another person's picker; an own cancel refused, told
        // over the picker its request opens again through; a lost cancel the home asked of
        // while the service was away, and never again; an approval and a push's cancel of it
        // both lost, which the service can say only no longer waits; a link's words taken
        // away unread on the pad, to be said again at its picker; a fetched form after a wrong
        // PIN, left waiting at the service when a push interrupted it.
        Seed{Device::Pad,
             12620,
             {},
             "switch(826) running-link(991) end-activation(588) wrong-pin(383) wrong-pin(688) "
             "push(624) hold(681) leave(410) wrong-pin(389)"},
        Seed{Device::Pad,
             12712,
             {},
             "wrong-pin(796) wire-chain(27) release-one(885) fetch(948) tap(745) drop(885) "
             "pushes(881) transfer-lost(21)"},
        Seed{Device::Phone,
             12730,
             {},
             "lost-push(385) release-one(367) kill(273) log-out(77) refused-transfer(856) "
             "tap(716) kill(992) fetch(928) delay(913) cancel-lost(760)"},
        Seed{Device::Pad,
             12032,
             {},
             "offered-approval-lost(159) running-link(388) pin+enter(293) transfer-lost(174) "
             "switch(726) wrong-pin(988)"},
        Seed{Device::Phone,
             12195,
             {},
             "log-out-faulted(612) late-push(709) offered-approval-lost(507) log-out(901) "
             "log-out(828) web(288) delay(529) fetch(668) refused-transfer(996)"},
        Seed{Device::Phone,
             12308,
             {},
             "drop(474) pin+enter(368) pin+enter(815) release-one(152) offer-declined(243) "
             "tap(946) running-link(448) wrong-pin(636) push(697)"}),
    [](const testing::TestParamInfo<Seed>& info) {
        return std::string(info.param.device == Device::Phone ? "phone_" : "pad_") +
               std::to_string(info.param.seed) + (info.param.schedule ? "_written" : "");
    });

// The seeds a person asks for (scripts/explore.sh); none asked, nothing runs.
TEST_F(ScheduleExplorer, TheSeedsAskedFor) {
    const char* seeds = std::getenv("VAZ_EXPLORE_SEEDS");
    if (!seeds || !*seeds) GTEST_SKIP() << "VAZ_EXPLORE_SEEDS names no seeds";
    const std::string text = seeds;
    const auto dash = text.find('-');
    const std::uint32_t first = static_cast<std::uint32_t>(std::stoul(text.substr(0, dash)));
    const std::uint32_t last = dash == std::string::npos
                                   ? first
                                   : static_cast<std::uint32_t>(std::stoul(text.substr(dash + 1)));
    std::optional<std::vector<Event>> written;
    if (const char* schedule = std::getenv("VAZ_EXPLORE_SCHEDULE"); schedule && *schedule) {
        std::string unread;
        written = readSchedule(schedule, unread);
        ASSERT_TRUE(written) << "VAZ_EXPLORE_SCHEDULE has a word it cannot read: " << unread;
    }
    const char* only = std::getenv("VAZ_EXPLORE_DEVICE");
    std::vector<Device> devices;
    if (!only || std::string(only) != "pad") devices.push_back(Device::Phone);
    if (!only || std::string(only) != "phone") devices.push_back(Device::Pad);
    for (std::uint32_t seed = first; seed <= last; ++seed) {
        for (const Device device : devices) {
            std::cout << "seed " << seed << (device == Device::Phone ? " phone" : " pad")
                      << std::endl;
            explore(device, seed, written ? *written : drawSchedule(seed, device));
        }
    }
}

}  // namespace
