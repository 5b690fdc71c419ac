/*
 * Builds a single screen of toolkit widgets with fixed frames and fixed contents, then compares
 * two outputs of it. The harness shows the screen, the widgets are added to its view, and the
 * layout settles before the picture and the text dump are taken. The dump is searched for expected
 * lines one at a time, so their order and any other lines in it do not matter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ActivationActionView.h"
#include "CircleImageView.h"
#include "Nib.h"
#include "PinView.h"
#include "PlainCells.h"
#include "ProfileImageView.h"
#include "QXGradientButton.h"
#include "QXLabel.h"
#include "QXPasscodeField.h"
#include "QXProgressView.h"
#include "SHSTextField.h"
#include "UiHarness.h"
#include "WhiteScreen.h"

// One screen with every widget: each one is a line of the text dump that says what it
// shows, and the picture is there for a person to look at.
TEST(ToolkitDumpTest, EveryWidgetIsReadableInTheTextDump) {
    UiHarness ui;
    ui::Nib::resetForTesting();
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    QWidget* view = screen->view();

    // The pattern and the prefix go in before the text, so the bare digits 91234567 come out
    // grouped 3-2-3 behind the prefix, as "+47  912 34 567".
    auto* mobile = ui::makeNamed<SHSTextField>(view, "mobile", QRect(20, 30, 335, 36));
    mobile->setBorderStyle(ui::TextField::BorderStyle::RoundedRect);
    mobile->formatter().setDefaultOutputPattern("### ## ###");
    mobile->formatter().setPrefix(std::string("+47  "));
    mobile->setFormattedText("91234567");

    // Two digits of four are entered; the dump is to give the count, [2/4], and not the digits.
    auto* passcode = ui::makeNamed<QXPasscodeField>(view, "passcode", QRect(20, 80, 335, 40));
    passcode->setPasscode("12");

    PinView* pin = PinView::loadFromNib();
    pin->setObjectName(QStringLiteral("pin"));
    ui::addSubview(view, pin);
    // Only the position is set here. The 200x56 in the expected line is the size the view brings
    // from its nib.
    pin->move(87, 130);

    auto* caption = ui::makeNamed<QXLabel>(view, "caption", QRect(20, 196, 335, 40));
    caption->setNumberOfLines(0);
    caption->setText(QStringLiteral("Skriv inn PIN-koden din"));

    auto* next = ui::makeNamed<QXGradientButton>(view, "next", QRect(20, 240, 160, 44));
    next->setTitle("Neste");
    next->setTitleColor(Qt::white);
    next->setCornerRadius(22);
    next->setStartColor(QColor(0x4e, 0x7c, 0x9b));
    next->setEndColor(QColor(0x00, 0x51, 0x73));

    auto* progress = ui::makeNamed<QXProgressView>(view, "progress", QRect(0, 300, 375, 10));
    progress->setLineWidth(4);
    progress->setProgress(0.4, false);

    auto* circle = ui::makeNamed<CircleImageView>(view, "circle", QRect(20, 320, 96, 96));
    circle->setFrameBackgroundColor(QColor(0xd7, 0xe0, 0xea));
    auto* profile = ui::make<ProfileImageView>(view, QRect(140, 330, 80, 80));
    profile->setObjectName(QStringLiteral("profile"));

    // The label goes into the cell's content view, and a frame in the dump is relative to the
    // parent: the label reads (15,0), not (15,430).
    auto* cell = ui::makeNamed<TextCellCenter>(view, "cell", QRect(0, 430, 375, 44));
    auto* cellLabel = ui::makeNamed<QLabel>(cell->contentView(), "label", QRect(15, 0, 345, 44));
    cellLabel->setText(QStringLiteral("Glemt PIN?"));
    cellLabel->setAlignment(Qt::AlignCenter);

    ActivationActionView* bar = ActivationActionView::fromStoryboard();
    bar->setObjectName(QStringLiteral("bar"));
    ui::addSubview(view, bar);
    // The bar keeps its own height and sits on the bottom edge: 667 - 56 gives the 611 expected
    // below.
    bar->setGeometry(0, view->height() - bar->height(), 375, bar->height());
    bar->setTitle("Logg inn");
    ui.settle();
    ui.snapshot("toolkit-widgets");

    const std::string dump = ui.dump();
    const std::vector<std::string> lines = {
        "SHSTextField 'mobile' (20,30 335x36) \"+47  912 34 567\"",
        "QXPasscodeField 'passcode' (20,80 335x40) [2/4]",
        "PinView 'pin' (87,130 200x56) [0/4]",
        "QXLabel 'caption' (20,196 335x40) \"Skriv inn PIN-koden din\"",
        "QXGradientButton 'next' (20,240 160x44) \"Neste\"",
        "QXProgressView 'progress' (0,300 375x10) [40%]",
        "CircleImageView 'circle' (20,320 96x96) [framed]",
        "ProfileImageView 'profile' (140,330 80x80)",
        "QLabel 'label' (15,0 345x44) \"Glemt PIN?\"",
        "ActivationActionView 'bar' (0,611 375x56) [state 0]",
        "ActionButton 'actionButton' (0,0 375x56) \"Logg inn\"",
    };
    // On a failure the message carries the missing line and the full dump, so the two can be
    // compared.
    for (const auto& line : lines)
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}
