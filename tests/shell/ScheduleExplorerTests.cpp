// The schedule explorer: a pushed request on an enrolled phone, and on a pad shared by two
// people, walked by a short schedule drawn from a seed: taps and keys on what the window
// offers, pushes, and the service's answers held, let go, dropped or lost with a killed
// service. Once the service answers again, the window must agree with what the service
// recorded, a way home must be reached within a few presses, and nothing may crash. Each
// failure names its seed and schedule, so that it can be walked again:
//
//     VAZ_EXPLORE_SEEDS=17 VAZ_EXPLORE_DEVICE=pad shell_tests
//     --gtest_filter='ScheduleExplorer.TheSeedsAskedFor'
//
// VAZ_EXPLORE_SEEDS takes one seed or a range "FIRST-LAST"; VAZ_EXPLORE_DEVICE "phone",
// "pad" or both when unset; VAZ_EXPLORE_TRACE prints the walk of a seed that passes too.
// scripts/explore.sh runs as many as a person asks for.

#include <QAbstractButton>
#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>

#include "Application.h"
#include "Base64.h"
#include "BiometricPrompt.h"
#include "CommonUtil.h"
#include "Control.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "FileIO.h"
#include "HeldReplies.h"
#include "Hexify.h"
#include "HttpClient.h"
#include "IdSuccessVC.h"
#include "IdentificationVC.h"
#include "InterruptedApproval.h"
#include "Keyboard.h"
#include "NavigationController.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "QxidUtils.h"
#include "RecordingWebBackend.h"
#include "Responder.h"
#include "SettingsManager.h"
#include "ShellTestSupport.h"
#include "StartupVC.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "UsersVC.h"
#include "Window.h"

namespace {

using devserver::Assignment;

constexpr const char* kPin = "2580";
constexpr const char* kProductionServerHost = "vaza.dazodoz.no";

struct Holder {
    const char* id;
    const char* mobile;
};
constexpr Holder kHolders[] = {{"15057010077", "91234567"}, {"01017012343", "41234567"}};

enum class Device { Phone, Pad };

// What a person or the network does next.
enum class Kind { Tap, Escape, PinAndEnter, Push, Hold, LetGo, Drop, Kill };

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

std::vector<Event> drawSchedule(std::uint32_t seed) {
    // Weighted: the person's own hands come more often than the network's turns.
    static const std::pair<Kind, std::uint32_t> kWeights[] = {
        {Kind::Tap, 3},  {Kind::Escape, 2}, {Kind::PinAndEnter, 3}, {Kind::Push, 1},
        {Kind::Hold, 2}, {Kind::LetGo, 2},  {Kind::Drop, 1},        {Kind::Kill, 1}};
    std::uint32_t total = 0;
    for (const auto& [kind, weight] : kWeights) total += weight;
    Draw draw(seed);
    std::vector<Event> schedule(4 + draw.below(5));
    for (Event& event : schedule) {
        std::uint32_t at = draw.below(total);
        for (const auto& [kind, weight] : kWeights) {
            if (at < weight) {
                event.kind = kind;
                break;
            }
            at -= weight;
        }
        event.pick = draw.below(1000);
    }
    return schedule;
}

const char* nameOf(Kind kind) {
    switch (kind) {
        case Kind::Tap:
            return "tap";
        case Kind::Escape:
            return "escape";
        case Kind::PinAndEnter:
            return "pin+enter";
        case Kind::Push:
            return "push";
        case Kind::Hold:
            return "hold";
        case Kind::LetGo:
            return "let-go";
        case Kind::Drop:
            return "drop";
        case Kind::Kill:
            return "kill";
    }
    return "?";
}

std::string describe(const std::vector<Event>& schedule) {
    std::ostringstream out;
    for (const Event& event : schedule) out << nameOf(event.kind) << "(" << event.pick << ") ";
    return out.str();
}

// What the window told of a request's outcome.
enum class Told {
    Approved,
    Cancelled,
    Failed,
    // The request could not be cancelled: it still waits.
    NotCancelled,
    // The window said that it does not know (a cancel or an approval not confirmed).
    Unknown,
};

const char* nameOf(std::optional<Told> told) {
    if (!told) return "nothing";
    switch (*told) {
        case Told::Approved:
            return "approved";
        case Told::Cancelled:
            return "cancelled";
        case Told::Failed:
            return "failed";
        case Told::NotCancelled:
            return "not cancelled";
        case Told::Unknown:
            return "not known";
    }
    return "?";
}

const char* nameOf(Assignment::State state) {
    switch (state) {
        case Assignment::State::Pending:
            return "pending";
        case Assignment::State::Approved:
            return "approved";
        case Assignment::State::Cancelled:
            return "cancelled";
    }
    return "?";
}

// The alert texts that tell a request's outcome; others are logged, not judged.
std::optional<Told> toldByAlert(const std::string& message) {
    if (message == IdentificationVC::kCancelledText ||
        message == DazodozRozodeVazAppDelegate::kOpenRequestEndedText) {
        return Told::Cancelled;
    }
    if (message == DazodozRozodeVazAppDelegate::kOpenRequestApprovedText) return Told::Approved;
    if (message == InterruptedApproval::kNotCancelledText) return Told::NotCancelled;
    if (message == InterruptedApproval::kCancelUnconfirmedText) return Told::Unknown;
    return std::nullopt;
}

// The ways on a person looks for on a request's road, by title; a pad's person by name.
const std::vector<std::string> kWaysOn = {"Avbryt",     "Bekreft", "Lukk", "OK",          "Tilbake",
                                          "Prøv igjen", "Nei",     "Ja",   "Hent oppdrag"};

struct Pushed {
    std::string requestId;
    std::string text;
    std::size_t holder = 0;
    std::optional<Told> told;
    // Its screen showed it to the person at some point, or the pad's picker asked who
    // answers it.
    bool seen = false;
    // The payload as the router holds it.
    std::string payloadHex;
};

class ScheduleExplorer : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        RecordingWebBackend::install();
        ui::BiometricPrompt::setShared(biometrics);
    }
    void TearDown() override {
        held.reset();
        if (harness) {
            EXPECT_TRUE(harness->waitUntil(
                [] { return HttpClient::shared().openExchangeCountForTesting() == 0; },
                kEventBound))
                << "an exchange with the service was still open at the test's end";
        }
        finish();
        ui::BiometricPrompt::setShared(nullptr);
        RecordingWebBackend::uninstall();
        env.reset();
    }

    // A fresh device at home: a phone whose holder is logged in, or a pad whose two people
    // are, with the first one's home shown.
    void startAtHome(Device device) {
        held.reset();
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
        for (std::size_t i = 0; i < people_; ++i)
            ASSERT_NO_FATAL_FAILURE(enrolAndLogIn(kHolders[i]));
        SettingsManager::setTouchIdEnabled(false);
        launch(std::nullopt);
        if (device == Device::Pad) {
            ASSERT_TRUE(waitFor([&] { return chain() == std::vector<std::string>{"UsersVC"}; }))
                << testing::PrintToString(chain());
            settle();
            const auto users = UserManager::sharedManager()->getAllUsers().value_or(
                std::vector<std::shared_ptr<CDUser>>{});
            ASSERT_EQ(users.size(), 2u);
            names_.clear();
            for (const auto& user : users) names_.push_back(user->commonName.value_or(""));
            ASSERT_TRUE(harness->tap(names_[0]));
        }
        ASSERT_TRUE(waitFor([&] { return atHome() && !QXSRequest::hasUnfinishedRequests(); }))
            << testing::PrintToString(chain());
        settle();
        held = std::make_unique<HeldReplies>(*env, kProductionServerHost);
        held->release();
        pushed_.clear();
        current_.reset();
        lastPopup_.clear();
        lastScreenTold_.reset();
        trace_.str("");
    }

    void enrolAndLogIn(const Holder& holder) {
        auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
        auto states = std::make_shared<States>();
        manager->activateWithPhoneNumber(holder.mobile, holder.id, 0, states);
        ASSERT_TRUE(waitFor([&] { return states->last == QXSActivationStateShortCodeReceived; }));
        manager->continueActivationWithShortcode(env->service().sentSms().back().shortCode, kPin, 0,
                                                 states);
        ASSERT_TRUE(waitFor([&] { return states->last == QXSActivationStateActivated; }));
        auto screen = std::make_shared<RecordingScreen>();
        manager->createLoginRequestWithDelegate(screen, kPin);
        ASSERT_TRUE(waitFor([&] { return screen->finished > 0; }));
        ASSERT_EQ(screen->codes.size(), 0u) << screen->firstError();
        const std::string version = CommonUtil::getVersionInfoFromPlist().value_or("");
        ASSERT_TRUE(FileIO::writeFile(DazodozRozodeVazAppDelegate::documentsPath() /
                                          DazodozRozodeVazAppDelegate::kInstalledVersionFile,
                                      Bytes(version.begin(), version.end()),
                                      FileIO::WriteMode::InPlace));
    }

    // Moves the virtual clock on while the service answers, until `condition` holds.
    bool waitFor(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + kEventBound;
        while (std::chrono::steady_clock::now() < end) {
            if (harness->waitUntil(condition, std::chrono::milliseconds(50))) return true;
            settle();
            if (condition()) return true;
        }
        return condition();
    }

    // Every screen in the window, those under a navigation controller's top too.
    std::vector<std::shared_ptr<ui::ViewController>> screens() const {
        std::vector<std::shared_ptr<ui::ViewController>> all;
        if (!ui::Application::shared().hasWindow()) return all;
        for (const auto& screen : ui::Application::shared().window().presentationChain()) {
            all.push_back(screen);
            if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen)) {
                for (const auto& inside : navigation->viewControllers()) all.push_back(inside);
            }
        }
        return all;
    }

    // Where a person starts anew: the home (or its login), with nothing over it.
    bool atHome() const {
        const auto names = chain();
        if (harness->shownPopup()) return false;
        if (device_ == Device::Phone) {
            return names == std::vector<std::string>{"HomeVC"} ||
                   names == std::vector<std::string>{"StartupVC", "QXLoginActivationVC"};
        }
        return names == std::vector<std::string>{"QXiPadRootViewController"} ||
               names == std::vector<std::string>{"UsersVC"} ||
               names == std::vector<std::string>{"QXiPadRootViewController", "QXLoginActivationVC"};
    }

    // Lets the window and the service settle: the virtual clock runs on until every
    // exchange still open is one the service holds, and the window stays as it is.
    void quiesce() {
        std::vector<std::string> before;
        for (int round = 0; round < 20; ++round) {
            settle();
            const bool still = harness->waitUntil(
                [&] { return HttpClient::shared().openExchangeCountForTesting() == held->held(); },
                kEventBound);
            if (!still) {
                ADD_FAILURE() << "waited for the exchanges to reach the service or end";
                return;
            }
            settle();
            look();
            const auto now = chain();
            if (now == before && HttpClient::shared().openExchangeCountForTesting() == held->held())
                return;
            before = now;
        }
    }

    // Notes what the window tells now, and of which pushed request.
    void look() {
        std::optional<std::size_t> shown;
        std::optional<Told> told;
        bool asking = false;
        std::optional<std::string> waiting;
        for (const auto& screen : screens()) {
            if (auto identification = std::dynamic_pointer_cast<IdentificationVC>(screen)) {
                if (const auto request = identification->signRequest()) {
                    for (std::size_t i = 0; i < pushed_.size(); ++i) {
                        if (pushed_[i].text != request->text.value_or("")) continue;
                        shown = i;
                        pushed_[i].seen = true;
                    }
                }
            }
            if (auto result = std::dynamic_pointer_cast<IdSuccessVC>(screen)) {
                told = result->responseType() == IdSuccessVC::kResponseCancelled ? Told::Cancelled
                                                                                 : Told::Approved;
            }
            if (screen->className() == "QXNoConnectionViewController") told = Told::Failed;
            if (auto picker = std::dynamic_pointer_cast<UsersVC>(screen))
                asking = picker->choosesForDelegate() && picker->isVisible();
            if (auto router = std::dynamic_pointer_cast<StartupVC>(screen);
                router && router->waits2ccPayload())
                waiting = router->cc2Payload;
        }
        for (auto& request : pushed_) {
            if (asking && request.payloadHex == waiting) request.seen = true;
        }
        // Each text counts once, when it comes: a person reads what came last.
        if (const auto popup = harness->shownPopup()) {
            if (popup->message != lastPopup_) {
                trace_ << "  [alert] " << popup->title << " / " << popup->message << "\n";
                lastPopup_ = popup->message;
                // An ended request is told of before the next one opens.
                if (const auto byAlert = toldByAlert(popup->message)) {
                    if (current_) tell(*current_, *byAlert);
                }
            }
        } else {
            lastPopup_.clear();
        }
        // A screen tells of the request whose screen it stands on; once that has gone, a
        // failure is the next contact's, not the request's.
        if (told != lastScreenTold_ && told && shown) tell(*shown, *told);
        lastScreenTold_ = told;
        if (shown) current_ = shown;
        if (!shown && !told) current_.reset();
    }

    void tell(std::size_t request, Told told) {
        if (pushed_[request].told != told)
            trace_ << "  [told] request " << request << " " << nameOf(told) << "\n";
        pushed_[request].told = told;
    }

    // A new assignment for one of the people, pushed.
    void push(std::uint32_t pick) {
        devserver::AssignmentOrder order;
        if (pick % 2 == 1) {
            order.type = Assignment::kPayment;
            order.amount = 12550;
        }
        const std::size_t holder = (pick / 2) % people_;
        order.text = "Oppdrag " + std::to_string(pushed_.size() + 1);
        const auto issued = env->service().createAssignment(kHolders[holder].id, order);
        ASSERT_TRUE(issued);
        pushed_.push_back({issued->requestId, order.text, holder, std::nullopt, false,
                           stringByHexifyingData(
                               dataFromBase64EncodedString(issued->payload).value_or(Bytes{}))});
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    }

    // The controls a person may use now: the alert's buttons while one shows, else the ways
    // on that are visible, enabled and not covered.
    struct Offered {
        QWidget* widget;
        std::string title;
    };
    std::vector<Offered> offered() const {
        std::vector<Offered> found;
        std::vector<std::string> titles = kWaysOn;
        titles.insert(titles.end(), names_.begin(), names_.end());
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

    // Taps the offered control of that title; false when none is offered.
    bool tapOffered(const std::string& title) {
        for (const Offered& control : offered()) {
            if (control.title != title) continue;
            trace_ << "  tap \"" << title << "\"\n";
            harness->tap(control.widget);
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

    void tapOneOffered(std::uint32_t pick) {
        if (const auto popup = harness->shownPopup()) {
            if (popup->buttons.empty()) return;
            const int index = static_cast<int>(pick % popup->buttons.size());
            trace_ << "  tap alert's \"" << popup->buttons[static_cast<std::size_t>(index)]
                   << "\"\n";
            harness->pressPopupButton(index);
            return;
        }
        const auto controls = offered();
        if (controls.empty()) return;
        const Offered& control = controls[pick % controls.size()];
        trace_ << "  tap \"" << control.title << "\"\n";
        harness->tap(control.widget);
    }

    void run(const Event& event) {
        trace_ << nameOf(event.kind) << " on " << testing::PrintToString(chain()) << "\n";
        switch (event.kind) {
            case Kind::Tap:
                tapOneOffered(event.pick);
                break;
            case Kind::Escape:
                harness->pressKey(Qt::Key_Escape);
                break;
            case Kind::PinAndEnter:
                if (harness->shownPopup() || !takesKeys()) break;
                harness->type(kPin);
                settle();
                harness->pressKey(Qt::Key_Return);
                break;
            case Kind::Push:
                push(event.pick);
                break;
            case Kind::Hold:
                held->hold();
                break;
            case Kind::LetGo:
                held->restart();
                held->release();
                break;
            case Kind::Drop:
                if (held->held() > 0) {
                    held->drop(event.pick % held->held(), event.pick % 2 == 0
                                                              ? HeldReplies::Lost::BeforeTheService
                                                              : HeldReplies::Lost::AfterTheService);
                }
                break;
            case Kind::Kill:
                held->kill();
                break;
        }
        quiesce();
    }

    // A way home within a few presses: the alert's first button, Escape, or a way on.
    bool findTheWayHome() {
        constexpr int kPresses = 6;
        for (int press = 0; press <= kPresses; ++press) {
            quiesce();
            if (atHome()) return true;
            if (press == kPresses) break;
            const auto before = chain();
            if (const auto popup = harness->shownPopup()) {
                trace_ << "home: alert's \"" << popup->buttons.front() << "\"\n";
                harness->pressPopupButton(0);
                continue;
            }
            trace_ << "home: escape on " << testing::PrintToString(before) << "\n";
            harness->pressKey(Qt::Key_Escape);
            quiesce();
            if (chain() != before || harness->shownPopup()) continue;
            for (const char* title : {"Lukk", "Avbryt", "Tilbake", "OK", "Prøv igjen"}) {
                if (tapOffered(title)) break;
            }
        }
        return false;
    }

    // Runs one seed on `device`; true when the window and the service agree at its end.
    void explore(Device device, std::uint32_t seed) {
        const char* deviceName = device == Device::Phone ? "phone" : "pad";
        const auto schedule = drawSchedule(seed);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " on the " << deviceName << ": "
                                        << describe(schedule) << "\n  replay: VAZ_EXPLORE_SEEDS="
                                        << seed << " VAZ_EXPLORE_DEVICE=" << deviceName);
        ASSERT_NO_FATAL_FAILURE(startAtHome(device));
        const int failuresBefore = failures();
        // The start: at home, with a request pushed and open (on the pad, for the person
        // it is for, picked).
        push(seed);
        quiesce();
        if (device == Device::Pad) {
            tapOffered(names_[pushed_.back().holder]);
            quiesce();
        }
        for (const Event& event : schedule) {
            run(event);
            if (HasFatalFailure()) break;
        }
        // The service answers again.
        held->restart();
        held->release();
        quiesce();
        const bool home = findTheWayHome();
        EXPECT_TRUE(home) << "no way home within a few presses: " << testing::PrintToString(chain())
                          << "\n"
                          << harness->dump();
        held->release();
        quiesce();
        for (std::size_t i = 0; i < pushed_.size(); ++i) {
            const auto recorded = env->service().assignment(pushed_[i].requestId);
            ASSERT_TRUE(recorded);
            const Assignment::State state = recorded->state;
            const std::optional<Told> told = pushed_[i].told;
            const bool agrees =
                told == Told::Unknown ||
                (state == Assignment::State::Approved
                     ? told == Told::Approved
                     : told != Told::Approved &&
                           (told != Told::Cancelled || state == Assignment::State::Cancelled) &&
                           (told != Told::NotCancelled || state == Assignment::State::Pending));
            EXPECT_TRUE(agrees) << "request " << i << " (" << pushed_[i].text
                                << "): the window told " << nameOf(told)
                                << ", the service recorded " << nameOf(state);
            // A request the person never saw nor heard of may wait at the service unseen.
            EXPECT_TRUE(pushed_[i].seen || told)
                << "request " << i << " (" << pushed_[i].text
                << ") was neither shown nor told; the service recorded " << nameOf(state);
        }
        if (failures() != failuresBefore) {
            std::cout << "FAILING SEED " << seed << " " << deviceName << "\n" << trace_.str();
        } else if (std::getenv("VAZ_EXPLORE_TRACE")) {
            std::cout << trace_.str();
        }
    }

    static int failures() {
        const auto* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        int count = 0;
        for (int i = 0; i < result->total_part_count(); ++i) {
            if (result->GetTestPartResult(i).failed()) ++count;
        }
        return count;
    }

    class States : public QXSActivationListener {
      public:
        void activationStateUpdated(std::int64_t state) override { last = state; }
        std::int64_t last = -1;
    };

    std::unique_ptr<TestServiceEnvironment> env;
    std::unique_ptr<HeldReplies> held;
    std::shared_ptr<FakeBiometricPrompt> biometrics = std::make_shared<FakeBiometricPrompt>();
    Device device_ = Device::Phone;
    std::size_t people_ = 1;
    std::vector<std::string> names_;
    std::vector<Pushed> pushed_;
    std::optional<std::size_t> current_;
    std::string lastPopup_;
    std::optional<Told> lastScreenTold_;
    std::ostringstream trace_;
};

struct Seed {
    Device device;
    std::uint32_t seed;
};

class ScheduleExplorerSeeds : public ScheduleExplorer, public testing::WithParamInterface<Seed> {};

TEST_P(ScheduleExplorerSeeds, TheWindowAgreesWithTheServiceAndFindsItsWayHome) {
    explore(GetParam().device, GetParam().seed);
}

// The seeds the test command runs: a few per device, each a few seconds, with some that
// once found a fault.
INSTANTIATE_TEST_SUITE_P(
    Fixed, ScheduleExplorerSeeds,
    testing::Values(Seed{Device::Phone, 3}, Seed{Device::Phone, 4}, Seed{Device::Phone, 5},
                    Seed{Device::Phone, 20}, Seed{Device::Phone, 599}, Seed{Device::Phone, 2602},
                    Seed{Device::Pad, 3}, Seed{Device::Pad, 6}, Seed{Device::Pad, 8},
                    Seed{Device::Pad, 459}, Seed{Device::Pad, 766}),
    [](const testing::TestParamInfo<Seed>& info) {
        return std::string(info.param.device == Device::Phone ? "phone_" : "pad_") +
               std::to_string(info.param.seed);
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
    const char* only = std::getenv("VAZ_EXPLORE_DEVICE");
    std::vector<Device> devices;
    if (!only || std::string(only) != "pad") devices.push_back(Device::Phone);
    if (!only || std::string(only) != "phone") devices.push_back(Device::Pad);
    for (std::uint32_t seed = first; seed <= last; ++seed) {
        for (const Device device : devices) {
            std::cout << "seed " << seed << (device == Device::Phone ? " phone" : " pad")
                      << std::endl;
            explore(device, seed);
        }
    }
}

}  // namespace
