#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "ChildTestProcess.h"
#include "NotificationCenter.h"
#include "UiHarness.h"
#include "ViewController.h"

namespace {

constexpr int kEndedCleanly = 37;
constexpr int kScreenTornDownAtExit = 38;

// Set just before the child ends the process, as Qt does from inside its loop when the
// display goes away.
bool endingProcess = false;

// Observes the centre from its start to its end, as the enrolment screens observe the
// keyboard.
class ObservingScreen : public ui::ViewController {
  public:
    ObservingScreen()
        : observer_(NotificationCenter::defaultCenter().addObserver("ProcessEndTest",
                                                                    [](const Notification&) {})) {}
    ~ObservingScreen() override {
        // Torn down while static objects are, a screen reaches what may already be gone.
        if (endingProcess) ::_exit(kScreenTornDownAtExit);
        NotificationCenter::defaultCenter().removeObserver(observer_);
    }
    std::string className() const override { return "ObservingScreen"; }

  private:
    const NotificationCenter::ObserverId observer_;
};

// A static object made before the centre's first use, which stops observing when static
// objects are torn down: after the centre, were the centre torn down with them.
struct ObserverToTheEnd {
    NotificationCenter::ObserverId id = 0;
    ~ObserverToTheEnd() { NotificationCenter::defaultCenter().removeObserver(id); }
};

}  // namespace

TEST(ProcessEndChild, DISABLED_EndsFromInsideTheLoopWithTheWindowUp) {
    static ObserverToTheEnd early;
    early.id = NotificationCenter::defaultCenter().addObserver("ProcessEndTest",
                                                               [](const Notification&) {});
    UiHarness ui;
    ui.showRoot(std::make_shared<ObservingScreen>());
    endingProcess = true;
    std::exit(kEndedCleanly);
}

// A process that ends with its window up, as when the display goes away and Qt ends it,
// ends without a fault: the window and its screens are left to the process's end, and the
// notification centre outlives every static object that may still stop observing.
TEST(ProcessEnd, AProcessEndedWithItsWindowUpEndsCleanly) {
    EXPECT_EQ(runChildTest("ProcessEndChild.DISABLED_EndsFromInsideTheLoopWithTheWindowUp"),
              kEndedCleanly);
}
