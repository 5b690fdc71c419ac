#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationDelegate.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "FakeNetworkReachability.h"
#include "FakePlatformServices.h"
#include "RecordingURLLauncher.h"
#include "TemporarySandbox.h"
#include "UiHarness.h"

class HeldReplies;
class QXSDazodozSecureManager;
class TestServiceEnvironment;

// The pictures and info pages the application ships, copied into a resource folder, for the
// tests that look at the screens they draw.
void copyShippedPictures(const std::filesystem::path& folder);

// For one scope the disk is full: the user store refuses every commit (its counters cannot be
// saved), and the storage counts as full.
class FullDisk {
  public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

// A fresh application for each test: its own sandbox, the shell's storyboards, a
// deployment that sends every production host to a closed local port (nothing leaves the
// machine), the network and push registration as the test wants them, and a launcher
// that records what the application opens.
class ShellTest : public ::testing::Test {
  public:
    static ui::LaunchOptions withUrl(const std::string& url);
    static ui::LaunchOptions withPush(const std::string& base64);

  protected:
    void SetUp() override;
    void TearDown() override;
    void finish();
    // Each exchange with the service has ended, at `when` ("the test's end"): none is left
    // open behind the window.
    void expectNoExchangeLeftOpen(const char* when = "the test's end");

    // Starts over as on a new device: a fresh sandbox, resources and window (a phone or a
    // pad); everything of the previous start is dropped.
    void startOver(bool pad);
    // Starts the application again on the same data (a phone or a pad), as the next run on
    // the device after the window was closed: closeWindow() and then openWindow(); with
    // `options`, started as they say (a link).
    void relaunch(bool pad, std::optional<ui::LaunchOptions> options = std::nullopt);
    // Closes the window as a person does, or as a kill would: what was on its way is left
    // with nobody to hear its answer.
    void closeWindow();
    // The next run on the same data, after closeWindow(); with `options`, started as they
    // say.
    void openWindow(bool pad, std::optional<ui::LaunchOptions> options = std::nullopt);
    // Enrols `count` users in the user store.
    void enrol(int count);
    // Writes the re-enrolment threshold among the resources (none: no resource).
    void setThreshold(const std::optional<std::string>& text);

    // Runs what is due and lets transitions end.
    void settle();
    // Moves the virtual clock on while the service answers, until `condition` holds; false
    // when it does not within kEventBound.
    bool waitFor(const std::function<bool()>& condition);
    // The class name of the top screen of the navigation controller shown; "(none)" when none.
    std::string top() const;
    // Waits until `screen` is that top screen, and lets the transition to it end.
    bool waitForTop(const std::string& screen);
    // Waits until chain() is `expected`, and lets the transition to it end.
    bool waitForChain(const std::vector<std::string>& expected);
    // Lets the exchanges `replies` holds reach the service one at a time, newest first, each
    // time once every exchange the window started has come, until `done` holds. `mostAtOnce`
    // is how many stood held together at most. A wait that ends without either names
    // `awaited` in its failure.
    void releaseNewestFirst(HeldReplies& replies, const std::function<bool()>& done,
                            const std::string& awaited, std::size_t& mostAtOnce);

    // From the enrolment's welcome shown: "Aktiver", "Godta", the national identity number
    // `id`, the mobile number `mobile` and "Send kode"; the step after it is the caller's.
    void enrolUpToTheCode(const std::string& id, const std::string& mobile);
    // From the step that makes the PIN shown: `pin` twice, "Opprett PIN", and "Senere" to the
    // offer of fingerprint login.
    void makePinAndSkipFingerprint(const std::string& pin);
    // Enrols the holder `id` with `mobile` at `env`'s service through a secure manager of the
    // application's environment, with `pin`, and logs the new user in, as a device that has
    // started before (its installed version is current).
    void enrolAndLogIn(TestServiceEnvironment& env, const std::string& id,
                       const std::string& mobile, const std::string& pin);
    // Enrols the holder `id` with `mobile` and `pin` at `env`'s service through `manager`,
    // with the code of the SMS the service sent, waiting without moving the virtual clock.
    void enrolWith(QXSDazodozSecureManager& manager, TestServiceEnvironment& env,
                   const std::string& id, const std::string& mobile, const std::string& pin);
    // Marks the device as one that has started before: its installed version is current.
    void markStartedBefore();
    // Starts the application with `options` and lets its transitions end.
    std::shared_ptr<DazodozRozodeVazAppDelegate> launch(std::optional<ui::LaunchOptions> options);
    // The window's root and what is presented over it, as the class names of the screens
    // (the top screen of a navigation controller stands for it).
    std::vector<std::string> chain() const;
    // The screen at the end of that chain, on which a test presents what it opens itself.
    std::shared_ptr<ui::ViewController> topScreen() const;

    std::filesystem::path resources() const { return sandbox->root() / "resources-under-test"; }

    std::unique_ptr<TemporarySandbox> sandbox;
    FakeNetworkReachability network;
    std::shared_ptr<FakePushRegistration> push = std::make_shared<FakePushRegistration>();
    // What the window asked of the desktop to be looked at.
    std::shared_ptr<RecordingWindowAttention> attention =
        std::make_shared<RecordingWindowAttention>();
    std::shared_ptr<RecordingURLLauncher> launcher = std::make_shared<RecordingURLLauncher>();
    std::unique_ptr<UiHarness> harness;
    std::shared_ptr<DazodozRozodeVazAppDelegate> delegate;
};
