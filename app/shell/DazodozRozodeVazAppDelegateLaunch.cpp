// Launch URLs and push payloads: what each one records for routing, the two roads that
// may first have to enrol the device, and what arrives while the application runs.

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <utility>

#include "AlertView.h"
#include "Application.h"
#include "AsciiText.h"
#include "Base64.h"
#include "CardUtil.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "FileIO.h"
#include "Hexify.h"
#include "IdentificationBaseVC.h"
#include "InterruptedApproval.h"
#include "LaunchType.h"
#include "LocalStorage.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXAnalytic.h"
#include "QXBaseActivationVC.h"
#include "QXDeviceInfo.h"
#include "QXRedirectPlaceHolderVC.h"
#include "QXS2ccRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "QxidUtils.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "StartupVC.h"
#include "Storyboard.h"
#include "TextEncoding.h"
#include "URLAddQuery.h"
#include "URLLauncher.h"
#include "URLParser.h"
#include "UsersVC.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "WalletViewController.h"
#include "Window.h"

namespace {

// Hears a person's answer to words whose request counts as told only once they were read.
class WordsAnswered : public ui::AlertViewDelegate {
  public:
    explicit WordsAnswered(std::function<void()> answered) : answered_(std::move(answered)) {}
    void alertButtonClicked(ui::AlertView&, int) override {
        if (const auto answered = std::exchange(answered_, {})) answered();
    }

  private:
    std::function<void()> answered_;
};

// Where a launch URL's payload starts: after "cc2://", and after
// "ridizavodurirav://ccrequest?" and four more characters.
constexpr std::size_t kCc2PayloadOffset = 6;
constexpr std::size_t kCcRequestPayloadOffset = 32;
// The application's own scheme, whose links reach the running window too.
constexpr const char* kAppScheme = "ridizavodurirav";

// Resolves percent escapes only ("+" stays), the bytes read as ISO 8859-1 or as UTF-8.
// None when UTF-8 is asked for and the bytes are not UTF-8.
std::optional<std::string> percentUnescaped(const std::string& text, bool utf8) {
    std::string decoded;
    Bytes run;  // escaped bytes in a row, decoded together
    const auto flush = [&]() -> bool {
        if (run.empty()) return true;
        if (utf8) {
            const std::string piece(run.begin(), run.end());
            if (!isValidUtf8(piece)) return false;
            decoded += piece;
        } else {
            decoded += textFromLatin1(run);
        }
        run.clear();
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hexDigitValue(text[i + 1]);
            const auto low = hexDigitValue(text[i + 2]);
            if (high && low) {
                run.push_back(static_cast<std::uint8_t>(*high * 16 + *low));
                i += 2;
                continue;
            }
        }
        if (!flush()) return std::nullopt;
        decoded += text[i];
    }
    if (!flush()) return std::nullopt;
    return decoded;
}

// The absolute text of the URL, or none when the text is no URL.
std::optional<std::string> normalisedUrl(const std::optional<std::string>& text) {
    if (!text || !isValidURLString(*text)) return std::nullopt;
    return text;
}

// A push payload's base64 2cc request as upper-case hexadecimal text; none for no payload or
// one that is not base64 text.
std::optional<std::string> hexFromPayload(const std::optional<std::string>& payload) {
    const auto bytes = payload ? dataFromBase64EncodedString(*payload) : std::nullopt;
    if (!bytes || bytes->empty()) {
        VAZLogger::warn("A 2cc payload that is not base64 text is ignored.");
        return std::nullopt;
    }
    return stringByHexifyingData(*bytes);
}

// What may be written to the log of a URL: its scheme and path, never its query.
std::string loggable(const std::string& url) {
    const std::size_t query = url.find_first_of("?#");
    return query == std::string::npos ? url : url.substr(0, query) + "?...";
}

}  // namespace

bool DazodozRozodeVazAppDelegate::handleUrl(const std::optional<std::string>& url) {
    if (!url) return false;
    if (AsciiText::lowercased(URLLauncher::schemeOf(*url).value_or("")) == "cc2") {
        if (url->size() <= kCc2PayloadOffset) {
            VAZLogger::warn("A 2cc link without a payload is ignored.");
            return false;
        }
        return handleRemoteNotificationWithPayload(url->substr(kCc2PayloadOffset));
    }

    const URLParser parser(*url, true);
    const std::string path = AsciiText::lowercased(parser.path().value_or(""));
    if (path == "activate") return handleParsedActivationUrl(parser);
    if (path == "remotestart") return handleParsedRemoteStartUrl(parser);
    if (path == "sessionconfirm") {
        const auto sessionData = parser.valueForVariable("sessiondata");
        if (!sessionData) return false;
        smsKey_ = sessionData;
        startingURLType_ = LaunchType::SessionConfirm;
        return true;
    }
    if (path == "smartcardsign") {
        signRequestURL_ = url;
        startingURLType_ = LaunchType::SmartCardSign;
        return true;
    }
    if (path == "ccrequest") {
        if (url->size() <= kCcRequestPayloadOffset) {
            VAZLogger::warn("A 2cc request link without a payload is ignored.");
            return false;
        }
        return handleRemoteNotificationWithPayload(url->substr(kCcRequestPayloadOffset));
    }
    if (path == "verifycard3d") return handle3DVerificationUrl(parser);
    signRequestURL_ = url;
    startingURLType_ = LaunchType::SignRequest;
    return true;
}

bool DazodozRozodeVazAppDelegate::handleParsedActivationUrl(const URLParser& parser) {
    startingURLType_ = LaunchType::ActivationLink;
    activationShortCode_ = parser.valueForVariable("shortCode");
    const auto pin = parser.valueForVariable("pin");
    canSetPin_ = pin ? *pin == "1" : true;
    if (secureManager_) secureManager_->canSetPinFromSMS(canSetPin_);
    return true;
}

bool DazodozRozodeVazAppDelegate::handleParsedRemoteStartUrl(const URLParser& parser) {
    startingURLType_ = LaunchType::RemoteStart;
    if (const auto merchant = parser.valueForVariable("merchantid"))
        merchantId_ = AsciiText::leadingInteger<std::int64_t>(*merchant);
    if (const auto skin = parser.valueForVariable("skinid"))
        skinId_ = AsciiText::leadingInteger<std::int64_t>(*skin);
    if (const auto returnUrl = parser.valueForVariable("returnurl")) {
        const std::string decoded = URLParser::decodedString(*returnUrl);
        if (URLParser::isValidRemoteStartReturnUrl(decoded)) {
            remoteStartReturnURL_ = decoded;
        } else {
            VAZLogger::warn("A remote start's return address was refused.");
        }
    }
    return true;
}

bool DazodozRozodeVazAppDelegate::handle3DVerificationUrl(const URLParser& parser) {
    startingURLType_ = LaunchType::CardCheckReturn;
    openScreen_ = parser.valueForVariable("openscreen");
    if (const auto error = parser.valueForVariable("error")) {
        // Of the card check the way back ends, said as the start goes on: they stay over
        // what it leads to, until a request's screen comes.
        QXUIUtil::showAlertWithTitle(std::nullopt, CardUtil::cardValidationErrorString(*error),
                                     ui::Speaker::request({}));
    }
    return true;
}

bool DazodozRozodeVazAppDelegate::handleRemoteNotificationWithPayload(
    const std::optional<std::string>& payload) {
    auto hex = hexFromPayload(payload);
    if (!hex) return false;
    cc2Payload_ = std::move(hex);
    startingURLType_ = LaunchType::Cc2Payload;
    return true;
}

bool DazodozRozodeVazAppDelegate::runningWindowTakes(const std::string& url) {
    const std::string scheme = AsciiText::lowercased(URLLauncher::schemeOf(url).value_or(""));
    if (scheme == "http" || scheme == "https") return true;
    if (scheme != kAppScheme) return false;
    const std::string path = AsciiText::lowercased(URLParser(url, true).path().value_or(""));
    return path == "activate" || path == "verifycard3d";
}

std::string DazodozRozodeVazAppDelegate::withoutValues(const std::string& url) {
    const std::string scheme = AsciiText::lowercased(URLLauncher::schemeOf(url).value_or(""));
    // A 2cc link's payload follows its scheme directly.
    if (scheme == "cc2") return "cc2://";
    return url.substr(0, url.find_first_of("?#"));
}

namespace {

// Whether a person's home shows, or the pad's picker not asking who answers a request.
bool atAHomeOrThePicker() {
    if (DazodozRozodeVazAppDelegate::homeInFront()) return true;
    const auto picker = std::dynamic_pointer_cast<UsersVC>(QXUIUtil::visibleScreen());
    return picker && !picker->choosesForDelegate();
}

// Words of no request still on this device, which must reach the person: never shown over a
// request's screen, which a person could take them to be about, and taken away when one
// comes. Taken away unread, they are said again at a home once no request's screen shows,
// in the window they were said in.
void sayUntilRead(std::weak_ptr<DazodozRozodeVazAppDelegate> window,
                  const std::optional<std::string>& title, const std::string& text) {
    const auto alert = QXUIUtil::showAlertWithTitle(title, text, ui::Speaker::request({}));
    if (!alert) return;
    alert->whenTakenAway([window, title, text] {
        const auto again = std::make_shared<std::function<void()>>();
        *again = [window, title, text, weakAgain = std::weak_ptr<std::function<void()>>(again)] {
            if (window.expired()) return;
            // Said again at a home, or the pad's picker not asking who answers a request:
            // where no request's road is under way.
            if (ui::PopupQueue::shared().requestScreenShows() || !atAHomeOrThePicker()) {
                if (const auto next = weakAgain.lock())
                    MainLoop::main().postDelayed(std::chrono::seconds(2), [next] { (*next)(); });
                return;
            }
            sayUntilRead(window, title, text);
        };
        MainLoop::main().postDelayed(std::chrono::seconds(1), [again] { (*again)(); });
    });
}

}  // namespace

bool DazodozRozodeVazAppDelegate::openURL(ui::Application&, const std::string& url,
                                          const std::string& sourceApplication) {
    VAZLogger::info("Brukersted: %s, opened by: %s, annotation: (null)", loggable(url).c_str(),
                    sourceApplication.c_str());
    const std::string scheme = AsciiText::lowercased(URLLauncher::schemeOf(url).value_or(""));
    if (scheme == "http" || scheme == "https") {
        QxidUtils::setSmartAppBannerURL(url);
    } else if (scheme == kAppScheme || scheme == "cc2") {
        const URLParser parser(url, true);
        const std::string path = AsciiText::lowercased(parser.path().value_or(""));
        if (scheme == kAppScheme && path == "activate") {
            continueEnrolmentWithLink(parser);
        } else if (scheme == kAppScheme && path == "verifycard3d") {
            continueWithCardCheckReturn(parser);
        } else {
            // A request's link is read only as the application starts; the person who
            // opened it sees the window come forward and must be told why nothing follows.
            sayUntilRead(weak_from_this(), std::string(kLinkNeedsAStartTitle),
                         kLinkNeedsAStartText);
        }
    }
    return true;
}

void DazodozRozodeVazAppDelegate::continueWithCardCheckReturn(const URLParser& parser) {
    if (UserManager::sharedManager()->numberOfUsers() == 0) {
        VAZLogger::info("A card check's way back arrived on a device without users; ignored.");
        return;
    }
    // As a start with the link: what the card check interrupted goes, and the home checks
    // the session and opens the screen the way back names.
    if (const auto root = window().rootViewController()) {
        if (root->presentedViewController()) root->dismissViewController(false);
    }
    handle3DVerificationUrl(parser);
    performLaunchWitURLType(LaunchType::CardCheckReturn);
}

void DazodozRozodeVazAppDelegate::continueEnrolmentWithLink(const URLParser& parser) {
    // Only the link-sent step waits for the link; anywhere else it would cut a road short.
    if (!waitsForActivationLink()) {
        VAZLogger::info("An activation link arrived while no enrolment waits for one; ignored.");
        return;
    }
    handleParsedActivationUrl(parser);
    // As a start with the link: the enrolment begins anew at the step the link leads to,
    // and the delegate leaves the end of the enrolment to it.
    secureManager_->removeActivationDelegate(shared_from_this());
    std::weak_ptr<DazodozRozodeVazAppDelegate> weak = weak_from_this();
    presenterForActivation()->dismissViewController(false, [weak] {
        if (auto self = weak.lock()) self->performLaunchWitURLType(LaunchType::ActivationLink);
    });
}

bool DazodozRozodeVazAppDelegate::pushedForSomeoneHere(const std::string& payload) const {
    if (!secureManager_) return true;
    const auto users = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    return !secureManager_->holdersOf2ccPayload(users, payload).empty();
}

void DazodozRozodeVazAppDelegate::didReceiveRemoteNotification(ui::Application&,
                                                               const ui::PushPayload& payload) {
    if (UserManager::sharedManager()->numberOfUsers() == 0) return;
    const auto found = payload.find("cc2request");
    if (found == payload.end()) return;
    auto hex = hexFromPayload(found->second);
    if (!hex) return;
    // As a phone shows a push's notification over another app: a window the person is not
    // looking at asks them to.
    window().askForAttention(kPushAttentionText);
    // An assignment nobody here can answer opens nothing: what is on the screen (an approval
    // half-way, a form) stays, since ending it would lose the person's request for nothing.
    if (!pushedForSomeoneHere(*hex)) {
        VAZLogger::info("A pushed assignment is for nobody enrolled on this device.");
        // Said over what shows, which stays; over another request's screen they say that
        // they are about the new one, and they go when a request's screen comes (said
        // again once none shows, if unread).
        if (ui::PopupQueue::shared().requestScreenShows()) {
            QXUIUtil::showAlertWithTitle(std::nullopt, StartupVC::kNewNotForAnyoneHereText,
                                         ui::Speaker::screenInFront());
        } else {
            sayUntilRead(weak_from_this(), std::nullopt, StartupVC::kNotForAnyoneHereText);
        }
        withdrawAttentionWhenNothingWaits();
        return;
    }
    unendedPushes_.insert(*hex);
    // Pushed anew, it is no longer only offered again.
    offeredAgain_.erase(*hex);
    // Pushes close together wait behind one another, each asked about and answered in the
    // order they came: behind one still on its way to its screen, behind one whose arrival
    // is still ending the approval that was open (its screen stays until its cancel has its
    // reply, and would be found already ended by a second push), and behind those waiting
    // for an approval to close.
    if (endingForPush_ == *hex) {
        VAZLogger::info("A pushed assignment came again while it was on its way.");
        return;
    }
    // An assignment the window offers again (its cancel refused, say) gives way to a push
    // that comes before it has shown: the person looks for what the push announces, and an
    // older one shown in its place, perhaps run out by now, would be told as if it were the
    // new one. It waits behind the push, still waiting at the service.
    const auto offered = offerOnItsWay();
    if (offered) {
        VAZLogger::info("An assignment offered again gives way to a push.");
        if (std::find(queuedPushes_.begin(), queuedPushes_.end(), *offered) == queuedPushes_.end())
            queuedPushes_.push_front(*offered);
    }
    const bool waitsBehind = (!offered && pushedRequestOnItsWay()) || endingForPush_ ||
                             (pushesWaiting() && approvalOpen());
    if (waitsBehind || !queuedPushes_.empty()) {
        if (std::find(queuedPushes_.begin(), queuedPushes_.end(), *hex) == queuedPushes_.end())
            queuedPushes_.push_back(*hex);
        if (waitsBehind) {
            VAZLogger::info("A pushed assignment waits behind the one on its way to its screen.");
            return;
        }
        // Nothing holds those waiting any more: the oldest push goes first, before what is
        // offered again.
        hex = takeQueuedPush();
        if (!hex) return;
    }
    QXSRequest::popAllRequestsOfType<QXS2ccRequest>();
    // The approval open now goes, but its request must not wait unanswered until it expires:
    // it is cancelled with the service, which tells its web page, app or assignment, as the
    // approval's own cancel would, and the person is told what the service recorded. An
    // answer on its way is waited for, and the new request's exchanges wait for the cancel's
    // reply, which the service would refuse behind them.
    std::weak_ptr<DazodozRozodeVazAppDelegate> weak = weak_from_this();
    endingForPush_ = *hex;
    InterruptedApproval::endOpenApprovals(
        window().presentationChain(), *hex,
        [weak, hex](ApprovalEnding ending, const InterruptedApproval::EndedRequest& ended) {
            const auto self = weak.lock();
            if (!self) return;
            self->endingForPush_.reset();
            // A wallet form the person had begun goes too: said, not swept away in silence.
            const bool formLost = WalletViewController::halfFilledFormOpen();
            // The routers and screens replaced now held the earlier pushes: only those still
            // waiting behind, and this one, are left to be answered.
            std::erase_if(self->unendedPushes_, [&](const std::string& payload) {
                return payload != *hex &&
                       std::find(self->queuedPushes_.begin(), self->queuedPushes_.end(), payload) ==
                           self->queuedPushes_.end();
            });
            // The new router takes the open screens down with the old root, at once:
            // dismissed first, the old root would appear again and route on its own (a pad's
            // home, its login) before the new request is asked about.
            self->loadStartupScreenWith2ccPayload(hex);
            // Said as the new request's router comes, of what it ended: they stay over the
            // new request's screens, and go when another request's screen comes.
            const auto about = ui::Speaker::request(QXUIUtil::requestName(hex, nullptr));
            if (formLost)
                QXUIUtil::showAlertWithTitle(std::nullopt,
                                             WalletViewController::kFormClosedForPushText, about);
            switch (ending) {
                case ApprovalEnding::Nothing:
                // Run out before the push: nothing became of it that the person must know
                // before the new request.
                case ApprovalEnding::Expired:
                    break;
                case ApprovalEnding::Cancelled:
                    QXUIUtil::showAlertWithTitle(std::nullopt, kOpenRequestEndedText, about);
                    break;
                case ApprovalEnding::Approved:
                    QXUIUtil::showAlertWithTitle(std::nullopt, kOpenRequestApprovedText, about);
                    break;
                case ApprovalEnding::NotCancelled: {
                    // The service still waits for it: it comes again once the new request
                    // (and those waiting before it) have been answered, rather than wait
                    // unseen until it expires.
                    const bool offered = self->offerAgainBehindWaiting(ended.payload);
                    QXUIUtil::showAlertWithTitle(
                        std::nullopt,
                        InterruptedApproval::ownCancelText(ending, ended.request.get(), offered)
                            .value_or(kOpenRequestNotEndedText),
                        about);
                    break;
                }
                case ApprovalEnding::CancelUnconfirmed:
                    QXUIUtil::showAlertWithTitle(
                        std::nullopt, InterruptedApproval::kCancelUnconfirmedText, about);
                    break;
                case ApprovalEnding::OutcomeUnknown:
                    QXUIUtil::showAlertWithTitle(std::nullopt, AnswerOnItsWay::kOutcomeUnknownText,
                                                 about);
                    break;
                // The service no longer knows the device: the new request's road meets the
                // same refusal and offers the new activation, the only way on. The request
                // that ended is not offered again, nor said to wait.
                case ApprovalEnding::DeviceUnknown:
                // Never from a push's cancel.
                case ApprovalEnding::StillWaits:
                    break;
            }
        });
}

bool DazodozRozodeVazAppDelegate::routerHoldsPush() const {
    if (!ui::Application::shared().hasWindow()) return false;
    const auto chain = ui::Application::shared().window().presentationChain();
    if (chain.empty()) return false;
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(chain.front());
    auto router = navigation ? std::dynamic_pointer_cast<StartupVC>(navigation->topViewController())
                             : nullptr;
    return router && router->waits2ccPayload();
}

bool DazodozRozodeVazAppDelegate::pushedRequestOnItsWay() const {
    if (!ui::Application::shared().hasWindow()) return false;
    const auto chain = ui::Application::shared().window().presentationChain();
    if (chain.empty()) return false;
    if (routerHoldsPush()) return true;
    return pushedScreenOnItsWay(chain) != nullptr;
}

std::shared_ptr<IdentificationBaseVC> DazodozRozodeVazAppDelegate::pushedScreenOnItsWay(
    const std::vector<std::shared_ptr<ui::ViewController>>& chain) {
    for (const auto& presented : chain) {
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(presented);
        if (!navigation) continue;
        for (const auto& screen : navigation->viewControllers()) {
            auto identification = std::dynamic_pointer_cast<IdentificationBaseVC>(screen);
            if (identification &&
                identification->identificationType() == IdentificationBaseVC::kType2ccPayload &&
                !identification->signRequest())
                return identification;
        }
    }
    return nullptr;
}

bool DazodozRozodeVazAppDelegate::approvalOpen() const {
    if (!ui::Application::shared().hasWindow()) return false;
    for (const auto& presented : ui::Application::shared().window().presentationChain()) {
        std::vector<std::shared_ptr<ui::ViewController>> screens{presented};
        if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(presented))
            screens = navigation->viewControllers();
        for (const auto& screen : screens) {
            if (std::dynamic_pointer_cast<IdentificationBaseVC>(screen) ||
                std::dynamic_pointer_cast<QXSignRequestVC>(screen))
                return true;
        }
    }
    return false;
}

std::optional<std::string> DazodozRozodeVazAppDelegate::takeQueuedPush() {
    // The push still ending the open approval came before those waiting: its router goes
    // first, and takes them in turn.
    if (endingForPush_) return std::nullopt;
    while (!queuedPushes_.empty()) {
        // Pushes before what the window offers again, each in the order it came.
        auto at = std::find_if(
            queuedPushes_.begin(), queuedPushes_.end(),
            [this](const std::string& payload) { return !offeredAgain_.contains(payload); });
        if (at == queuedPushes_.end()) at = queuedPushes_.begin();
        std::string next = std::move(*at);
        queuedPushes_.erase(at);
        // Someone removed meanwhile: told as a push for nobody here would be.
        if (pushedForSomeoneHere(next)) return next;
        VAZLogger::info("A waiting pushed assignment is for nobody enrolled on this device.");
        // Of that request, said as the next one's turn comes: never over another request's
        // screen.
        QXUIUtil::showAlertWithTitle(std::nullopt, StartupVC::kNotForAnyoneHereText,
                                     ui::Speaker::request(QXUIUtil::requestName(next, nullptr)));
        pushedRequestEnded(next);
    }
    // No request is on its way: an approval a push ended whose outcome was not confirmed is
    // asked about again, and the person hears what the service recorded once it says.
    lookUpUnknownOutcomes();
    return std::nullopt;
}

std::optional<std::string> DazodozRozodeVazAppDelegate::personToAsk() {
    // Only the person whose keys the device uses, and only where that is surely theirs: the
    // one person enrolled, or the person whose home is in front. On a pad shared by several,
    // whoever the store made current before anyone was picked stands for nobody.
    if (UserManager::sharedManager()->numberOfUsers() > 1 && !homeInFront()) return std::nullopt;
    return KeptApprovalOutcomes::currentPerson();
}

void DazodozRozodeVazAppDelegate::lookUpUnknownOutcomes() {
    const auto person = personToAsk();
    if (!secureManager_ || !person || !InterruptedApproval::outcomesUnknown(*person)) return;
    std::weak_ptr<DazodozRozodeVazAppDelegate> weak = weak_from_this();
    InterruptedApproval::lookUpUnknownOutcomes(
        *secureManager_, *person,
        [weak](ApprovalEnding ending, const InterruptedApproval::EndedRequest& ended) {
            switch (ending) {
                case ApprovalEnding::Approved:
                case ApprovalEnding::Cancelled:
                case ApprovalEnding::NotCancelled:
                case ApprovalEnding::OutcomeUnknown:
                case ApprovalEnding::DeviceUnknown:
                case ApprovalEnding::StillWaits:
                    break;
                // An approval told as not known on its own form did not go, if it expired:
                // the person is told that.
                case ApprovalEnding::Expired:
                    if (!ended.endedByPush) break;
                    InterruptedApproval::told(ended);
                    return;
                // Nothing to tell.
                case ApprovalEnding::Nothing:
                    InterruptedApproval::told(ended);
                    return;
                // Still not known: kept, and asked again a little later while the person
                // stays, and where the next road ends.
                case ApprovalEnding::CancelUnconfirmed:
                    if (const auto self = weak.lock()) self->askAgainAfterLostLookUp();
                    return;
            }
            const auto self = weak.lock();
            if (!self) return;
            self->lostLookUps_ = 0;
            self->outcomesToTell_.push_back({ending, ended});
            self->tellLearntOutcomes();
        });
}

void DazodozRozodeVazAppDelegate::askAgainAfterLostLookUp() {
    // A person who stays at their home would otherwise hear nothing until their next road
    // ends: asked again there after a wait that doubles up to a few seconds, each time only
    // once nothing else is on its way, for about a minute at most (then where roads end).
    // Away from the home it waits for the home to ask.
    if (lookUpRetryDue_ || lostLookUps_ >= kLostLookUpRetries) return;
    const double seconds =
        kLookUpRetrySeconds * static_cast<double>(2u << std::min(lostLookUps_, kLostLookUpSteps));
    ++lostLookUps_;
    lookUpRetryDue_ = true;
    std::weak_ptr<DazodozRozodeVazAppDelegate> weak = weak_from_this();
    MainLoop::main().postDelayed(std::chrono::duration_cast<MainLoop::Clock::duration>(
                                     std::chrono::duration<double>(seconds)),
                                 [weak] {
                                     const auto self = weak.lock();
                                     if (!self) return;
                                     self->lookUpRetryDue_ = false;
                                     if (self->homeInFront()) self->lookUpUnknownOutcomesWhenFree();
                                 });
}

void DazodozRozodeVazAppDelegate::tellLearntOutcomes() {
    // Told at the person's own home, as a transfer's outcome is: a router or a login that is
    // handing over to the next screen would take the alert away with it, and on a pad
    // another person's home is no place for it. Learnt of another person, it waits for
    // theirs.
    if (outcomesToTell_.empty()) return;
    // Said at the person's home, and speaking for it. The request counts as told, and its
    // record goes, once the person has answered the words; a request still waiting opens
    // again only then, so that the words are read at the home, not over the screens that
    // lead to its form (on a pad, the picker). Taken away unread with the home (a request's
    // screen came over it), they wait to be said there again, if still true then, and a
    // window closed before they were answered says them at the next start.
    std::weak_ptr<DazodozRozodeVazAppDelegate> weak = weak_from_this();
    const auto sayLearnt = [weak](const LearntOutcome& learnt, const std::string& text,
                                  std::optional<std::optional<std::string>> openAgain) {
        const auto answered = std::make_shared<WordsAnswered>([weak, ended = learnt.ended,
                                                               openAgain] {
            InterruptedApproval::told(ended);
            if (const auto self = weak.lock(); self && openAgain) self->offerAgain(*openAgain);
        });
        const auto alert = QXUIUtil::showAlertWithTitle(std::nullopt, text, 0, answered);
        if (!alert) {
            InterruptedApproval::told(learnt.ended);
            return;
        }
        alert->whenTakenAway([weak, learnt, answered] {
            const auto self = weak.lock();
            if (!self) return;
            self->outcomesToTell_.push_back(learnt);
            // Not at once: the home is on its way out as its words go.
            const auto wait = std::chrono::duration_cast<MainLoop::Clock::duration>(
                std::chrono::duration<double>(kLookUpRetrySeconds));
            MainLoop::main().postDelayed(wait, [weak] {
                if (const auto self = weak.lock()) self->tellLearntOutcomes();
            });
        });
    };
    const auto here = homeInFront() ? KeptApprovalOutcomes::currentPerson() : std::nullopt;
    bool waitsForThisPerson = false;
    std::vector<LearntOutcome> waiting;
    for (auto& learnt : std::exchange(outcomesToTell_, {})) {
        if (!here || learnt.ended.person != here) {
            waitsForThisPerson =
                waitsForThisPerson || learnt.ended.person == KeptApprovalOutcomes::currentPerson();
            waiting.push_back(std::move(learnt));
            continue;
        }
        // Answered another way since it was learnt (offered by the start's own check, say),
        // or heard of since: what was learnt is no longer true to tell.
        if (!InterruptedApproval::stillToTell(learnt.ended)) {
            InterruptedApproval::told(learnt.ended);
            continue;
        }
        // Declined at the start's offer, the person answered it there: nothing more.
        if (learnt.ending == ApprovalEnding::StillWaits &&
            InterruptedApproval::declinedWhileWaiting(learnt.ended)) {
            InterruptedApproval::told(learnt.ended);
            continue;
        }
        // What the service recorded, in the request's own words (named, since other
        // requests may have come and gone meanwhile); an approval told as not known on its
        // own form whose assignment still waits opens again.
        const bool opensAgain =
            !learnt.ended.endedByPush && learnt.ending == ApprovalEnding::StillWaits;
        if (const auto text = InterruptedApproval::learntOutcomeText(learnt.ending, learnt.ended)) {
            sayLearnt(learnt, *text,
                      opensAgain ? std::make_optional(learnt.ended.payload) : std::nullopt);
            continue;
        }
        if (opensAgain) offerAgain(learnt.ended.payload);
        switch (learnt.ending) {
            case ApprovalEnding::NotCancelled: {
                // Still waiting there: offered again, as a refused cancel of the person's
                // own, and named by the request its look-up fetched.
                const auto& ended = learnt.ended;
                const bool offered = ended.payload.has_value();
                sayLearnt(learnt,
                          ended.request || offered
                              ? InterruptedApproval::ownCancelText(learnt.ending,
                                                                   ended.request.get(), offered)
                                    .value_or(kOpenRequestNotEndedText)
                              : std::string(kOpenRequestNotEndedText),
                          offered ? std::make_optional(ended.payload) : std::nullopt);
                break;
            }
            case ApprovalEnding::OutcomeUnknown:
                sayLearnt(learnt, InterruptedApproval::unknownOutcomeText(learnt.ended),
                          std::nullopt);
                break;
            case ApprovalEnding::DeviceUnknown:
                InterruptedApproval::told(learnt.ended);
                offerActivationAgain();
                break;
            // Approved and cancelled are told in their words above; the rest say nothing.
            case ApprovalEnding::Approved:
            case ApprovalEnding::Cancelled:
            case ApprovalEnding::StillWaits:
            case ApprovalEnding::CancelUnconfirmed:
            case ApprovalEnding::Nothing:
            case ApprovalEnding::Expired:
                InterruptedApproval::told(learnt.ended);
                break;
        }
    }
    // Beside any taken away unread as they were said.
    outcomesToTell_.insert(outcomesToTell_.end(), std::make_move_iterator(waiting.begin()),
                           std::make_move_iterator(waiting.end()));
    // The person owed them is elsewhere for now (a request, a login): asked again a moment
    // later. Another person's wait for that person's home, which asks when it appears.
    if (!waitsForThisPerson || tellAwaited_) return;
    tellAwaited_ = true;
    const auto wait = std::chrono::duration_cast<MainLoop::Clock::duration>(
        std::chrono::duration<double>(kLookUpRetrySeconds));
    MainLoop::main().postDelayed(wait, [weak] {
        if (const auto self = weak.lock()) {
            self->tellAwaited_ = false;
            self->tellLearntOutcomes();
        }
    });
}

void DazodozRozodeVazAppDelegate::lookUpUnknownOutcomesWhenFree() {
    tellLearntOutcomes();
    if (!secureManager_) return;
    // An exchange still on its way may yet leave an outcome not known (the person's cancel,
    // sent as its flow closed and the home came, whose answer is lost): it is waited for,
    // as nothing else asks once the home has appeared.
    const bool exchanging = QXSRequest::hasUnfinishedRequests();
    const auto person = personToAsk();
    if (!person) return;
    if (!InterruptedApproval::outcomesUnknown(*person) && !exchanging) return;
    // Asked only where nothing is on its way: a look-up beside an exchange that fetches the
    // same assignment (the enrolment check's, a request opening) would cross it.
    const bool busy = endingForPush_ || !queuedPushes_.empty() || pushedRequestOnItsWay() ||
                      approvalOpen() || exchanging;
    if (!busy) {
        lookUpUnknownOutcomes();
        return;
    }
    // An approval or a push road ends through takeQueuedPush(), which asks; an exchange
    // ends by itself, and is waited for.
    if (endingForPush_ || !queuedPushes_.empty() || pushedRequestOnItsWay() || approvalOpen() ||
        lookUpAwaited_)
        return;
    lookUpAwaited_ = true;
    std::weak_ptr<DazodozRozodeVazAppDelegate> weak = weak_from_this();
    const auto wait = std::chrono::duration_cast<MainLoop::Clock::duration>(
        std::chrono::duration<double>(kLookUpRetrySeconds));
    MainLoop::main().postDelayed(wait, [weak] {
        if (const auto self = weak.lock()) {
            self->lookUpAwaited_ = false;
            self->lookUpUnknownOutcomesWhenFree();
        }
    });
}

void DazodozRozodeVazAppDelegate::pushedRequestEnded(const std::string& payload) {
    unendedPushes_.erase(payload);
    // One offered again that gave way to a push still waits to be shown.
    if (std::find(queuedPushes_.begin(), queuedPushes_.end(), payload) == queuedPushes_.end())
        offeredAgain_.erase(payload);
    withdrawAttentionWhenNothingWaits();
}

void DazodozRozodeVazAppDelegate::withdrawAttentionWhenNothingWaits() {
    // A screen whose request the service refused has told so and ended its road, though it
    // stays open without the request: only a router still holding a push waits.
    if (!unendedPushes_.empty() || !queuedPushes_.empty() || endingForPush_ || routerHoldsPush() ||
        !ui::Application::shared().hasWindow())
        return;
    // What the window says of it is seen only on a window in front: a minimised one keeps
    // its notification until the person comes to look.
    window().withdrawAttentionOnceSeen();
}

void DazodozRozodeVazAppDelegate::offerAgain(const std::optional<std::string>& payload) {
    if (UserManager::sharedManager()->numberOfUsers() == 0) return;
    const bool busy = pushedRequestOnItsWay() || endingForPush_ || approvalOpen();
    if (payload) {
        offeredAgain_.insert(*payload);
        if (!busy && queuedPushes_.empty()) {
            loadStartupScreenWith2ccPayload(payload);
            return;
        }
        if (std::find(queuedPushes_.begin(), queuedPushes_.end(), *payload) == queuedPushes_.end())
            queuedPushes_.push_back(*payload);
        if (!busy) routeQueuedPush();
        return;
    }
    if (busy) return;
    // The shortcut home after a cancel would skip the check that finds it.
    StartupVC::setIs2ccCancelled(false);
    loadStartupScreen([](StartupVC&) {});
}

bool DazodozRozodeVazAppDelegate::offerAgainBehindWaiting(
    const std::optional<std::string>& payload) {
    // Without a payload the assignment could only be found as its holder's pending one,
    // which the new request has taken the place of.
    if (!payload || UserManager::sharedManager()->numberOfUsers() == 0) return false;
    if (std::find(queuedPushes_.begin(), queuedPushes_.end(), *payload) == queuedPushes_.end())
        queuedPushes_.push_back(*payload);
    offeredAgain_.insert(*payload);
    unendedPushes_.insert(*payload);
    return true;
}

bool DazodozRozodeVazAppDelegate::offeredAgain(const std::string& payload) const {
    return offeredAgain_.contains(payload);
}

bool DazodozRozodeVazAppDelegate::pushesWaiting() const {
    return std::any_of(
        queuedPushes_.begin(), queuedPushes_.end(),
        [this](const std::string& payload) { return !offeredAgain_.contains(payload); });
}

std::optional<std::string> DazodozRozodeVazAppDelegate::offerOnItsWay() const {
    if (offeredAgain_.empty() || !ui::Application::shared().hasWindow()) return std::nullopt;
    const auto chain = ui::Application::shared().window().presentationChain();
    if (chain.empty()) return std::nullopt;
    const auto offered = [this](const std::optional<std::string>& payload) {
        return payload && offeredAgain_.contains(*payload) ? payload : std::nullopt;
    };
    if (routerHoldsPush()) {
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(chain.front());
        auto router = navigation
                          ? std::dynamic_pointer_cast<StartupVC>(navigation->topViewController())
                          : nullptr;
        return router ? offered(router->cc2Payload) : std::nullopt;
    }
    const auto screen = pushedScreenOnItsWay(chain);
    return screen ? offered(screen->cc2RequestString()) : std::nullopt;
}

bool DazodozRozodeVazAppDelegate::routeQueuedPush() {
    auto next = takeQueuedPush();
    if (!next) return false;
    loadStartupScreenWith2ccPayload(next);
    return true;
}

void DazodozRozodeVazAppDelegate::launchActivationUI() {
    if (UserManager::sharedManager()->numberOfUsers() > 0) {
        performLaunchWitURLType(LaunchType::Normal);
        // Of the link the start came with, said as the start goes on: they stay over what it
        // leads to, until a request's screen comes.
        QXUIUtil::showAlertWithTitle(
            "Aktivering utført", "Du er allerede aktivert. Du kan nå slette tidligere mottatt sms.",
            ui::Speaker::request({}));
        return;
    }
    if (!eligibleToGoToStage2()) {
        // The window's: its OK, which starts as without the link, is the only way on from
        // the start, whatever shows under it.
        QXUIUtil::showAlertWithTitle(
            "", "Feil på bruker parameter når aktivering. Vennligst aktiver igjen.",
            names::alertTag::kAppDelegateActivationLink, weak_from_this(), ui::Speaker::window());
        return;
    }

    const char* identifier = names::scene::kFNRActivationVC;
    if (activationShortCode_) {
        identifier = secureManager_->canSetPin() ? names::scene::kMakePINActivationVC
                                                 : names::scene::kLoginActivationVC;
    }
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto step =
        storyboard ? storyboard->instantiateViewControllerWithIdentifier(identifier) : nullptr;
    if (!step) return;
    if (auto* activation = dynamic_cast<QXBaseActivationVC*>(step.get()))
        activation->setActivationShortCode(activationShortCode_);
    auto navigation = ui::NavigationController::withRoot(step);

    if (auto parked = loadSigningRequest()) {
        loadHomeScreenWithBlackRoot(true, ui::Transition::None);
        signRequestVC_ = newEnrolmentRoadApproval(parked);
        auto approval = signRequestVC_;
        if (const auto root = rootViewController()) {
            root->presentViewController(
                ui::NavigationController::withRoot(approval), true,
                [approval, navigation] { approval->presentViewController(navigation, true); });
        }
        doubleModal_ = true;
    } else {
        loadStartupScreenWith2ccPayload(std::nullopt);
        if (const auto root = rootViewController()) root->presentViewController(navigation, true);
    }
}

void DazodozRozodeVazAppDelegate::launchSignRequestUI() {
    signRequestURL_ = percentUnescaped(signRequestURL_.value_or(""), false);
    const URLParser decoded(signRequestURL_, true);
    const auto request = decoded.valueForVariable("request");
    auto users = UserManager::sharedManager();

    if (users->numberOfUsers() == 0) {
        if (request) {
            loadHomeScreenWithBlackRoot(true, ui::Transition::None);
            if (indicator_) indicator_->startAnimating();
            signRequest_ = QXSignRequest::initWithString(
                request, shared_from_this(),
                &DazodozRozodeVazAppDelegate::requestLoadedForActivation);
            return;
        }
        const URLParser raw(signRequestURL_, false);
        const auto pse = raw.valueForVariable("pse");
        const auto e = raw.valueForVariable("e");
        const auto m = raw.valueForVariable("m");
        const auto op = raw.valueForVariable("op");
        const auto respurl = raw.valueForVariable("respurl");
        const auto scheme = raw.valueForVariable("scheme");
        const auto cancelurl = normalisedUrl(raw.valueForVariable("cancelurl"));
        if (scheme && *scheme == "activate") {
            sendAppActivateError("errNoUserActivated", respurl);
        } else if (pse && e && m && op) {
            loadHomeScreenWithBlackRoot(true, ui::Transition::None);
            if (indicator_) indicator_->startAnimating();
            // The request is loaded from the environment's identification service: without
            // its address the load could never succeed.
            signRequest_ = QXSignRequest::initWithPse(
                {.pse = pse, .e = e, .m = m, .op = op, .respurl = respurl, .cancelurl = cancelurl},
                secureManager_->environment().daruUrl(), shared_from_this(),
                &DazodozRozodeVazAppDelegate::requestLoadedForActivation);
        } else {
            loadHomeScreenWithBlackRoot(false, ui::Transition::None);
        }
        return;
    }

    users->setCurrentUser(users->getSingleUser());
    if (request) {
        loadStartupScreenWithSignRequest(request);
        return;
    }
    const URLParser raw(signRequestURL_, false);
    const auto value = [&raw](const char* lower, const char* upper) {
        auto found = raw.valueForVariable(lower);
        return found ? found : raw.valueForVariable(upper);
    };
    const PseValues values(value("pse", "PSE"), value("e", "E"), value("m", "M"),
                           raw.valueForVariable("op"));
    const auto respurl = raw.valueForVariable("respurl");
    const auto scheme = raw.valueForVariable("scheme");
    if (users->numberOfUsers() >= 2 && scheme && *scheme == "activate") {
        sendAppActivateError("errActivationByAppFailed", respurl);
        return;
    }
    if (!values.isValid()) {
        // Nothing to identify: a normal start rather than a window without a screen.
        VAZLogger::warn("An app-to-app request without its four values starts normally.");
        startingURLType_ = LaunchType::Normal;
        performLaunchWitURLType(LaunchType::Normal);
        return;
    }
    const auto cancel = raw.valueForVariable("cancelurl");
    const auto cancelUrl = cancel ? percentUnescaped(*cancel, true) : std::nullopt;
    loadStartupScreenWithAppParams(AppToAppParams(values, respurl, cancelUrl, scheme));
}

void DazodozRozodeVazAppDelegate::requestLoadedForActivation() {
    secureManager_->addActivationListener(shared_from_this());
    if (signRequest_ && signRequest_->valid) {
        const std::int64_t merchant = signRequest_->merchant;
        const std::int64_t skin = signRequest_->merchantSkin;
        if (QXDeviceInfo::canSendSMS()) {
            if (!signRequest_->persist(kSigningRequestFile))
                VAZLogger::error("The sign request could not be parked for the enrolment.");
            presentActivationControllerWithMerchantId(merchant, skin);
        } else {
            signRequestVC_ = newEnrolmentRoadApproval(signRequest_);
            doubleModal_ = true;
            // The enrolment goes over the approval screen once that stands: a screen in
            // its own presentation presents nothing.
            std::weak_ptr<DazodozRozodeVazAppDelegate> weak = shared_from_this();
            if (const auto root = rootViewController()) {
                root->presentViewController(ui::NavigationController::withRoot(signRequestVC_),
                                            true, [weak, merchant, skin] {
                                                if (auto self = weak.lock())
                                                    self->presentActivationControllerWithMerchantId(
                                                        merchant, skin);
                                            });
            }
        }
    } else {
        // A request the service refused is done with: nothing of it stays behind.
        signRequest_.reset();
        presentActivationController();
    }
    if (indicator_) indicator_->stopAnimating();
}

std::shared_ptr<QXSignRequestVC> DazodozRozodeVazAppDelegate::newEnrolmentRoadApproval(
    const std::shared_ptr<QXSignRequest>& request) {
    // Presented in a navigation controller of its own, as the text message's approval is:
    // its bar carries "Tilbake", so the request can be cancelled here too.
    auto approval = std::make_shared<QXSignRequestVC>(request, secureManager_);
    approval->setControlsGlobalRotation(true);
    secureManager_->addActivationListener(approval);
    std::weak_ptr<DazodozRozodeVazAppDelegate> weak = shared_from_this();
    approval->setWayHome([weak] {
        if (auto self = weak.lock()) self->enrolmentRoadApprovalClosed();
    });
    return approval;
}

void DazodozRozodeVazAppDelegate::enrolmentRoadApprovalClosed() {
    signRequestVC_.reset();
    doubleModal_ = false;
    startingURLType_ = LaunchType::Normal;
    launchActivationOrHomeScreen(std::nullopt);
}

std::shared_ptr<QXSignRequest> DazodozRozodeVazAppDelegate::loadSigningRequest() {
    const std::filesystem::path file = documentsPath() / kSigningRequestFile;
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) return nullptr;
    const auto age = std::filesystem::file_time_type::clock::now() - modified;
    if (std::chrono::duration<double>(age).count() > kSigningRequestMaxAge) return nullptr;
    return QXSignRequest::initWithFilename(kSigningRequestFile, std::nullopt);
}

bool DazodozRozodeVazAppDelegate::eligibleToGoToStage2() {
    return LocalStorage::loadTempString(QXSDazodozSecureManager::kIdNumberFile, false)
               .has_value() &&
           LocalStorage::loadTempString(QXSDazodozSecureManager::kPhoneNumberFile, false)
               .has_value();
}

void DazodozRozodeVazAppDelegate::sendAppActivateError(const std::string& error,
                                                       const std::optional<std::string>& respUrl) {
    std::optional<std::string> reply;
    if (respUrl) reply = URLByAppendingQueryKey(*respUrl, "signresponse", "");
    if (reply) reply = URLByAppendingQueryKey(*reply, "error", error);
    VAZLogger::info("Activation by app failed with error: %s. Aborting to retUrl: %s",
                    error.c_str(), reply ? loggable(*reply).c_str() : "(null)");
    // The calling app is answered only at an address a remote start could return to.
    if (!reply || !URLParser::isValidRemoteStartReturnUrl(*reply)) {
        VAZLogger::warn("The calling app's response address was refused.");
        reply.reset();
    }
    animateTo(std::make_shared<QXRedirectPlaceHolderVC>(reply), ui::Transition::None);
}

void DazodozRozodeVazAppDelegate::alertButtonClicked(ui::AlertView& alert, int index) {
    if (alert.tag() == names::alertTag::kAppDelegateActivationLink)
        performLaunchWitURLType(LaunchType::Normal);
    if (alert.tag() != names::alertTag::kAppDelegateActivateAgain) return;
    if (index == alert.cancelButtonIndex()) {
        // Declined, on a pad others share: the person stays as they were.
        RequestInstance::sharedInstance().setIsLoggedIn(false);
        gotoUserSelectionScreen(ui::Transition::FlipFromRight);
        return;
    }
    activateAgain();
}
