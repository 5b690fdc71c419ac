// Start-up: the forced re-enrolment wipe, the first-run setup, push registration and its
// three outcomes, the one-time import, and a refused launch URL.

#include "Application.h"
#include "CommonUtil.h"
#include "EndedSessions.h"
#include "FileIO.h"
#include "MigrationAssistant.h"
#include "NotificationCenter.h"
#include "QXKeychainUtils.h"
#include "QXSDazodozSecureManager.h"
#include "SettingsManager.h"
#include "ShellStoryboards.h"
#include "ShellTestSupport.h"
#include "TextEncoding.h"
#include "UserManager.h"

namespace {

// Account and service together name the stored fingerprint token. They have to match what the
// application uses, or its first start would not remove the token planted by the test.
constexpr const char* kTouchIdAccount = "QXIDKeychainUser";
constexpr const char* kTouchIdService = "QXIDKeychainServiceFingerPrint";

// Asked for anew at each use, because startOver() changes the sandbox under it.
std::filesystem::path documents() {
    return DazodozRozodeVazAppDelegate::documentsPath();
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    // A fresh sandbox has no "skincache" folder, and writing the file does not create one.
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(
        FileIO::writeFile(file, Bytes(text.begin(), text.end()), FileIO::WriteMode::InPlace));
}

std::optional<std::string> readText(const std::filesystem::path& file) {
    const auto bytes = FileIO::readFile(file);
    // No file and an empty file stay distinct, which the version cases below depend on.
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

class StartUp : public ShellTest {
  protected:
    // Starts the application again on the same sandbox, as the next run on the device.
    void relaunch(std::optional<ui::LaunchOptions> options = std::nullopt) {
        // Hides both parameters of ShellTest::relaunch: the window is always the default one, and
        // the request queue and other state that closeWindow() resets are left alone.
        delegate.reset();
        harness.reset();
        sandbox->resetSingletons();
        harness = std::make_unique<UiHarness>();
        defineShellStoryboards();
        launch(std::move(options));
    }

    int completions() const { return completions_; }
    // Call it after startOver() and before the launch. The observer holds a bare `this`, and a
    // count of exactly 1 in each case also shows that the previous case's observer is gone.
    void countCompletions() {
        completions_ = 0;
        NotificationCenter::defaultCenter().addObserver(
            DazodozRozodeVazAppDelegate::kRegistrationCompletedNotification,
            [this](const Notification&) { ++completions_; });
    }

  private:
    int completions_ = 0;
};

TEST_F(StartUp, ForcedReEnrolmentWipesTheDocumentsOnlyBelowTheThreshold) {
    const std::string current = CommonUtil::getVersionInfoFromPlist().value_or("");
    // No `installed` means that no version file is written; no `threshold` means that the resource
    // is removed.
    struct Case {
        std::optional<std::string> installed;
        std::optional<std::string> threshold;
        bool wiped;
    };
    // Versions compare part by part, and an equal one is kept. "2.10" against "2.9" has equal
    // majors and 10 above 9, so nothing is wiped, although it is lower both as text and as a
    // decimal.
    const Case cases[] = {
        {std::nullopt, "2.3", true},  // first start after installation
        {"2.3", "2.3", false},       {"2.2", "2.3", true},
        {"3.0", "2.9", false},       {"2.10", "2.9", false},        // numbers, not texts
        {"3", "3.0", false},                                        // one component: minor 0
        {"2.9", "3", true},          {"0.1", std::nullopt, false},  // no threshold shipped: 0.0
        {"", "0.1", true},                                          // an empty file is version 0.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("installed " + c.installed.value_or("(none)") + ", threshold " +
                     c.threshold.value_or("(none)"));
        // Each case needs a new sandbox, or files kept by the last one would blur the result. The
        // threshold follows, since startOver() writes "1.0" itself.
        startOver(false);
        setThreshold(c.threshold);
        writeText(documents() / "signingrequest.json", "{}");
        writeText(documents() / "id.number", "01017012345");
        writeText(documents() / "skincache" / "1_2.txt", "skin");
        if (c.installed)
            writeText(documents() / DazodozRozodeVazAppDelegate::kInstalledVersionFile,
                      *c.installed);

        launch(std::nullopt);

        EXPECT_EQ(FileIO::fileExists(documents() / "signingrequest.json"), !c.wiped);
        EXPECT_EQ(FileIO::fileExists(documents() / "id.number"), !c.wiped);
        EXPECT_EQ(std::filesystem::exists(documents() / "skincache"), !c.wiped);
        // A wipe records the running version, so the next start does not count as a first one.
        // Without a wipe the file keeps its old text, such as "2.10", and is not brought up to
        // date.
        EXPECT_EQ(readText(documents() / DazodozRozodeVazAppDelegate::kInstalledVersionFile),
                  c.wiped ? std::optional<std::string>(current) : c.installed);
    }
}

TEST_F(StartUp, FirstRunSetupRunsOnceOnly) {
    // Planted before the first start, so that its absence afterwards proves the setup removed it.
    ASSERT_TRUE(QXKeychainUtils::storeData(Bytes{1, 2, 3}, kTouchIdAccount, kTouchIdService, true));
    launch(std::nullopt);
    EXPECT_FALSE(QXKeychainUtils::getDataForUsername(kTouchIdAccount, kTouchIdService).value);
    EXPECT_TRUE(SettingsManager::touchIdEnabled());
    EXPECT_FALSE(SettingsManager::firstTimeRun());

    // The person switches Touch ID off and a token is stored; the next start keeps both.
    SettingsManager::setTouchIdEnabled(false);
    // Other bytes than before, so that finding 4, 5, 6 shows this token survived and not the first
    // one.
    ASSERT_TRUE(QXKeychainUtils::storeData(Bytes{4, 5, 6}, kTouchIdAccount, kTouchIdService, true));
    relaunch();
    EXPECT_EQ(QXKeychainUtils::getDataForUsername(kTouchIdAccount, kTouchIdService).value,
              (Bytes{4, 5, 6}));
    EXPECT_FALSE(SettingsManager::touchIdEnabled());
}

TEST_F(StartUp, EachPushRegistrationOutcomeClearsTheWaitingFlagAndPostsTheNotification) {
    struct Case {
        std::string name;
        unsigned allowed;
        std::optional<std::string> failure;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {"no type allowed", 0, std::nullopt, std::nullopt},
        {"token", 7, std::nullopt,
         "ABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABAB"},
        {"failure", 7, "no push service", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver(false);
        countCompletions();
        // The same fake serves every case, as startOver() does not replace it, so both values are
        // set each time. They must be in place before the launch, which begins the registration.
        push->allowedTypes = c.allowed;
        push->failure = c.failure;
        // Launched directly because ShellTest::launch() settles, and the waiting flag would
        // already be cleared when it is checked.
        delegate = std::make_shared<DazodozRozodeVazAppDelegate>();
        harness->application().launch(delegate, std::nullopt);
        EXPECT_TRUE(
            SettingsManager::sharedSettings().isWaitingForRemoteNotificationsRegistration());
        settle();

        EXPECT_FALSE(
            SettingsManager::sharedSettings().isWaitingForRemoteNotificationsRegistration());
        EXPECT_EQ(completions(), 1);
        // The secure manager has a token just in the "token" case; the other two expect none.
        EXPECT_EQ(delegate->secureManager()->clientDeviceToken(), c.token);
    }
}

TEST_F(StartUp, APadRegistersNoPush) {
    startOver(true);
    countCompletions();
    launch(std::nullopt);
    // Registration is not even asked for, so the flag must stay down: no outcome would come to
    // clear it.
    EXPECT_TRUE(push->calls.empty());
    EXPECT_FALSE(SettingsManager::sharedSettings().isWaitingForRemoteNotificationsRegistration());
    EXPECT_EQ(completions(), 0);
}

TEST_F(StartUp, AStartWithUsersSkipsTheRecordStoreImportEvenWithoutTheFlag) {
    // Users in the store are what makes the start skip the import. The file's text is not a real
    // store, and it must still be there afterwards.
    enrol(1);
    writeText(documents() / "DefaultStore.rstore", "older store");
    // Guards the premise: if the flag were already set, the skip would prove nothing about the
    // users.
    ASSERT_FALSE(MigrationAssistant::didDatabaseUpdated());
    launch(std::nullopt);
    EXPECT_TRUE(FileIO::fileExists(documents() / "DefaultStore.rstore"));
    EXPECT_FALSE(MigrationAssistant::didDatabaseUpdated());
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC"}));
}

TEST_F(StartUp, ARefusedLaunchUrlAnswersNoAndStillStartsNormally) {
    enrol(1);
    // Launched directly to see the answer, which ShellTest::launch() drops. The refused link
    // leaves no trace in the launch type or the screens.
    delegate = std::make_shared<DazodozRozodeVazAppDelegate>();
    EXPECT_FALSE(
        harness->application().launch(delegate, withUrl("ridizavodurirav://sessionconfirm?x=1")));
    settle();
    EXPECT_EQ(delegate->startingURLType(), LaunchType::Normal);
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC"}));
}

// A removal killed after its commit leaves the removed person's session marks behind: the
// next start takes them away, and keeps those of the people still here.
TEST_F(StartUp, TheStartRemovesTheSessionMarksOfPeopleNoLongerHere) {
    const Bytes stays = {0x0A, 0x0B};
    const Bytes gone = {0x0C, 0x0D};
    enrol(1);
    auto users = UserManager::sharedManager();
    // enrol() sets no serial number, and the marks are matched to people by it. It is saved
    // because the relaunch reads the store afresh.
    users->getSingleUser()->midSerialNumber = stays;
    ASSERT_TRUE(users->save());
    ASSERT_TRUE(EndedSessions::add(stays));
    ASSERT_TRUE(EndedSessions::add(gone));
    // The departed person has both kinds of mark, so the start has to clean both lists.
    ASSERT_TRUE(EndedSessions::addUnseen(gone));

    relaunch();
    EXPECT_TRUE(EndedSessions::contains(stays));
    EXPECT_FALSE(EndedSessions::contains(gone));
    EXPECT_FALSE(EndedSessions::takeUnseen(gone));
}

}  // namespace
