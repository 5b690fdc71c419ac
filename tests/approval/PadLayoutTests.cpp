#include <QApplication>
#include <QLabel>
#include <QWheelEvent>
#include <algorithm>

#include "ApprovalTest.h"
#include "DesktopScrollWindow.h"
#include "Keyboard.h"
#include "MessageView.h"
#include "View.h"
#include "Window.h"

using devserver::Assignment;
using devserver::AssignmentOrder;

namespace {

// The identification screens on the pad, laid out at the pad's size.
class PadApprovalLayout : public ApprovalTest {
  protected:
    void SetUp() override {
        ApprovalTest::SetUp();
        restartOn(UiHarness::pad());
    }
};

// The box that says what an assignment approves spans the pad, as it spans the phone: its
// white panel inside the thin border, its text on the whole width beside the icon. It
// follows the pad as it turns.
TEST_F(PadApprovalLayout, TheAssignmentsBoxSpansThePadInBothOrientations) {
    AssignmentOrder order;
    order.type = Assignment::kPayment;
    order.amount = 12550;
    auto screen = openPushed(order);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    const std::pair<ui::InterfaceOrientation, const char*> turns[] = {
        {ui::InterfaceOrientation::Portrait, "portrait"},
        {ui::InterfaceOrientation::LandscapeLeft, "landscape"},
    };
    for (const auto& [orientation, name] : turns) {
        SCOPED_TRACE(name);
        ui->window().rotateTo(orientation);
        settle();
        QWidget* view = screen->view();
        auto* text = qobject_cast<QLabel*>(ui->find("labelMessage"));
        QWidget* panel = ui->find("panelView");
        ASSERT_TRUE(text && panel);
        auto* box = qobject_cast<MessageView*>(text->parentWidget());
        ASSERT_TRUE(box);
        EXPECT_EQ(box->width(), view->width());
        EXPECT_EQ(panel->geometry(), box->rect().adjusted(3, 3, -3, -3));
        const QRect line = ui::convertRect(text->rect(), text, box);
        EXPECT_GT(line.width(), box->width() - 80) << "text " << line.left() << "-" << line.right();
        EXPECT_NE(text->text().toStdString().find("Beløp: NOK 125,50"), std::string::npos);
        snapshot(std::string("pad-2cc-payment-") + name);
    }
    ui->window().rotateTo(ui::InterfaceOrientation::Portrait);
    settle();
}

// A person makes the window 500 pixels high while a pushed payment waits for the PIN, on
// a desktop where the pad scrolls in its window. The keys stand on the bottom of the part
// shown and leave a strip under the bar; the form scrolls in it. The PIN field, which has
// the keys, shows there whole; the wheel brings the amount and the PIN back in turn; Tab
// shows each place it stops at, the PIN field among them; the PIN typed reaches the field
// and the payment is approved.
TEST_F(PadApprovalLayout, APaymentInAWindowMadeShortScrollsItsFormAboveTheKeys) {
    restartOn(UiHarness::pad(), QRect(0, 0, 1280, 900 - 36));
    AssignmentOrder order;
    order.type = Assignment::kPayment;
    order.amount = 12550;
    auto screen = openPushed(order);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() && screen->messageView(); }))
        << "waited for the payment's banner";
    settle();
    ui::DesktopScrollWindow* desktop = ui->window().desktopScrollWindow();
    ASSERT_TRUE(desktop) << "the test needs a window that scrolls the pad";
    desktop->resize(desktop->width(), 500);
    settle();
    ASSERT_TRUE(ui::Keyboard::shared().isVisible());
    ASSERT_LE(ui::Keyboard::shared().frame().bottom(), ui->shownPart().bottom())
        << "the keys stand on the part shown";
    ASSERT_EQ(ui->focused(), "passcodeField");
    EXPECT_TRUE(ui->seenWhole("passcodeField"));
    snapshot("pad-500-high-payment-pin");

    // The wheel over the strip between the bar and the keys, until `name` shows whole or the
    // wheel moves nothing more.
    const auto wheelTo = [&](const std::string& name, int delta) {
        const QRect keys = ui::Keyboard::shared().frame();
        const QPoint at(keys.width() / 2, screen->topLayoutGuideLength() +
                                              (keys.top() - screen->topLayoutGuideLength()) / 2);
        for (int turn = 0; turn < 20 && !ui->seenWhole(name); ++turn) {
            // As the window system's wheel goes: to the view under the pointer, and on up
            // until one takes it.
            for (QWidget* under = ui->window().childAt(at); under; under = under->parentWidget()) {
                const QPoint local = under->mapFrom(&ui->window(), at);
                QWheelEvent wheel(local, under->mapToGlobal(local), QPoint(), QPoint(0, delta),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                wheel.ignore();
                QApplication::sendEvent(under, &wheel);
                if (wheel.isAccepted() || under == &ui->window()) break;
            }
            settle(0.1);
        }
        return ui->seenWhole(name);
    };
    EXPECT_TRUE(wheelTo("labelMessage", 120));
    EXPECT_TRUE(wheelTo("passcodeField", -120));
    EXPECT_TRUE(wheelTo("labelMessage", 120));

    // Tab round the screen from the amount's sight: the PIN field comes back into view.
    std::vector<QWidget*> stops;
    for (int press = 0; press < 20; ++press) {
        ui->pressKey(Qt::Key_Tab);
        settle(0.1);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        if (std::find(stops.begin(), stops.end(), focused) != stops.end()) break;
        EXPECT_TRUE(ui->seenWhole(focused)) << ui->focused();
        stops.push_back(focused);
    }
    EXPECT_NE(std::find(stops.begin(), stops.end(), ui->find("passcodeField")), stops.end());
    while (ui->focused() != "passcodeField" && !stops.empty()) {
        ui->pressKey(Qt::Key_Tab);
        settle(0.1);
        stops.pop_back();
    }
    ASSERT_EQ(ui->focused(), "passcodeField");
    EXPECT_TRUE(ui->seenWhole("passcodeField"));
    ASSERT_TRUE(ui->type(kPin));
    settle(0.3);
    EXPECT_TRUE(ui->seenWhole("passcodeField"));
    ASSERT_TRUE(ui->tap("Bekreft"));
    ASSERT_TRUE(waitForTop("IdSuccessVC"));
    EXPECT_EQ(lastAssignment().state, Assignment::State::Approved);
}

}  // namespace
