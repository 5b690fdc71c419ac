#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DeviceProfile.h"
#include "EventWait.h"
#include "FakeNetworkReachability.h"
#include "QXSAccount.h"
#include "QXSDazodozSecureManager.h"
#include "RecordingURLLauncher.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"
#include "UiHarness.h"
#include "ViewController.h"

namespace ui {
class NavigationController;
}

// A phone enrolled with the simulated service of TEST1, logged in, whose identity check has
// filled the session's accounts; a navigation stack with a plain root screen on which the
// wallet's screens are pushed as the home screen pushes them. The browser is a recorder;
// a test plays the person in it with CardCheckBrowser.
class WalletScreenTest : public ::testing::Test {
  protected:
    static constexpr const char* kIdNumber = "01017012343";
    static constexpr const char* kMobile = "4791234567";
    static constexpr const char* kPin = "9371";
    static constexpr const char* kCardNumber = "4925000000001234";
    static constexpr const char* kExpiry = "1229";

    void SetUp() override;
    void TearDown() override;

    virtual DeviceProfile profile() const { return UiHarness::phone(); }

    // Sends the identity check again, so the session's accounts are the service's now.
    void refreshSession();
    // The session's own account, shared as the menus hand it on.
    std::shared_ptr<QXSAccount> ownAccount() const;
    std::shared_ptr<QXSAccount> divoAccount() const;
    // A card registered and checked, through the service alone.
    void registerCheckedCard();

    void push(const std::shared_ptr<ui::ViewController>& screen);
    std::shared_ptr<ui::ViewController> top() const;
    std::string topName() const;
    template <class T>
    std::shared_ptr<T> topAs() const {
        return std::dynamic_pointer_cast<T>(top());
    }
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds bound = kEventBound);
    // Until every request has finished and the screens settled.
    bool waitForRequests();
    void settle(double seconds = 1.0);
    void snapshot(const std::string& name);
    // Taps into the text field named `field` and types `text`.
    void typeInto(const std::string& field, const std::string& text);
    // The no-connection screen shown over the form goes, as it does once the service answers
    // again; true once an alert then tells what became of the request.
    bool noConnectionGoesAndTheOutcomeIsTold();
    // A transfer whose answer was lost after it went out: an alert tells what the service
    // recorded, or that it is not known yet, with no no-connection screen first (the
    // service may have moved the money).
    bool theOutcomeIsToldFirst();
    // The shown alert's message, or "" without one.
    std::string alertMessage() const;
    devserver::Wallet serviceWallet();

    TemporarySandbox sandbox;
    FakeNetworkReachability network;
    std::unique_ptr<TestServiceEnvironment> env;
    std::unique_ptr<UiHarness> ui;
    std::shared_ptr<QXSDazodozSecureManager> manager;
    std::shared_ptr<RecordingURLLauncher> browser = std::make_shared<RecordingURLLauncher>();
    std::shared_ptr<ui::NavigationController> navigation;
};
