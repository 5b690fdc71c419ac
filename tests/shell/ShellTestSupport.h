#pragma once

#include <gtest/gtest.h>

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

    // Starts over as on a new device: a fresh sandbox, resources and window (a phone or a
    // pad); everything of the previous start is dropped.
    void startOver(bool pad);
    // Starts the application again on the same data (a phone or a pad), as the next run on
    // the device after the window was closed: closeWindow() and then openWindow().
    void relaunch(bool pad);
    // Closes the window as a person does, or as a kill would: what was on its way is left
    // with nobody to hear its answer.
    void closeWindow();
    // The next run on the same data, after closeWindow().
    void openWindow(bool pad);
    // Enrols `count` users in the user store.
    void enrol(int count);
    // Writes the re-enrolment threshold among the resources (none: no resource).
    void setThreshold(const std::optional<std::string>& text);

    // Runs what is due and lets transitions end.
    void settle();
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
    std::shared_ptr<RecordingURLLauncher> launcher = std::make_shared<RecordingURLLauncher>();
    std::unique_ptr<UiHarness> harness;
    std::shared_ptr<DazodozRozodeVazAppDelegate> delegate;
};
