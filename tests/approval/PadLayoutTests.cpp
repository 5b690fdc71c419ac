#include <QLabel>

#include "ApprovalTest.h"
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

}  // namespace
