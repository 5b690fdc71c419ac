/*
 * Lays out an icon over a label and turns mouse input into touch events or a long press. A press
 * sends touch-down and starts a timer; if the release comes first it cancels the timer and sends a
 * touch-up, and if the timer fires first the delegate is told and the release stays silent.
 * tracking_ marks a press under way, longPressed_ one that the timer has claimed, and
 * longPressTask_ the waiting timer, with 0 for none. Layout gives the label its band at the
 * bottom, the icon the rest, and fits the label's font to the band.
 */
#include "QXiPadMenuButton.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <chrono>
#include <climits>
#include <cmath>

#include "Font.h"
#include "ImageView.h"

namespace {

constexpr const char* kTileFontName = "HelveticaNeue-Bold";

}  // namespace

QXiPadMenuButton::QXiPadMenuButton(const QRect& frame, const std::string& text,
                                   const ui::Image& icon, std::int64_t action, std::int64_t index)
    : ui::Control(this), action_(action), index_(index) {
    setGeometry(frame);
    ui::setBackgroundColor(this, QColor());
    iconView_ = ui::make<ui::ImageView>(this, icon);
    iconView_->setGeometry(0, 0, icon.size().width(), icon.size().height());
    // Presses on the icon pass through to the tile, which does the tracking.
    iconView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconLabel_ = ui::make<QLabel>(this);
    iconLabel_->setGeometry(0, icon.size().height(), icon.size().width(),
                            static_cast<int>(labelHeight_));
    iconLabel_->setText(QString::fromStdString(text));
    // numberOfLines_ still has its default of 2 here, so the label wraps; the setter can only run
    // after construction.
    iconLabel_->setWordWrap(numberOfLines_ != 1);
    iconLabel_->setTextFormat(Qt::PlainText);
    iconLabel_->setFont(ui::Font::withName(kTileFontName, fontSize_));
    iconLabel_->setAlignment(Qt::AlignCenter);
    QPalette palette = iconLabel_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    iconLabel_->setPalette(palette);
    ui::setBackgroundColor(iconLabel_, QColor());
}

QXiPadMenuButton::~QXiPadMenuButton() {
    *alive_ = false;
    cancelLongPress();
}

QXiPadMenuButton* QXiPadMenuButton::menuButtonWithText(const std::string& text,
                                                       const std::string& imageFile,
                                                       std::int64_t action, std::int64_t index) {
    return menuButtonWithText(text, ui::Image::named(imageFile), action, index);
}

QXiPadMenuButton* QXiPadMenuButton::menuButtonWithText(const std::string& text,
                                                       const ui::Image& image, std::int64_t action,
                                                       std::int64_t index) {
    const QSize size = image.size();
    // The extra 20 equals the default label height, so the first layout shows the icon at its
    // natural size: a 76 by 76 image gives a tile of 76 by 96, which leaves 76 for the icon.
    return ui::make<QXiPadMenuButton>(nullptr, QRect(0, 0, size.width(), size.height() + 20), text,
                                      image, action, index);
}

std::string QXiPadMenuButton::text() const {
    return iconLabel_ ? iconLabel_->text().toStdString() : std::string();
}

void QXiPadMenuButton::setLabelHeight(std::int64_t height) {
    labelHeight_ = height;
    setNeedsLayout();
}

// The icon fills the height above the label, keeps its proportions and is centred. A 60 by 80
// image in a tile of 100 by 120 with a 20-point label gets a height of 100, a width of 0.75 * 100
// = 75 and an x of 12.5, rounded to 13.
void QXiPadMenuButton::layoutSubviews() {
    const int w = width();
    const int h = height();
    const QSize image = iconView_ ? iconView_->image().size() : QSize();
    // An icon that did not load has no shape; it then takes no room.
    const double aspect =
        image.height() > 0 ? static_cast<double>(image.width()) / image.height() : 0.0;
    // A tile lower than its label would give a negative height; the icon then gets none.
    const double iconHeight = std::max<double>(0, h - static_cast<double>(labelHeight_));
    const double iconWidth = aspect * iconHeight;
    if (iconView_) {
        iconView_->setGeometry(static_cast<int>(std::lround((w - iconWidth) / 2)), 0,
                               static_cast<int>(std::lround(iconWidth)),
                               static_cast<int>(iconHeight));
    }
    if (iconLabel_) {
        const QRect labelFrame(0, h - static_cast<int>(labelHeight_), w,
                               static_cast<int>(labelHeight_));
        iconLabel_->setGeometry(labelFrame);
        iconLabel_->setFont(
            resizeFont(iconLabel_->font(), text(), iconLabel_->geometry(), numberOfLines_));
    }
}

QFont QXiPadMenuButton::resizeFont(const QFont& font, const std::string& text, const QRect& rect,
                                   std::int64_t lines) const {
    // The layer's fonts are sized in pixels, one a point.
    const bool inPixels = font.pointSizeF() <= 0;
    const double start = inPixels ? font.pixelSize() : font.pointSizeF();
    if (!shouldResizeText_ || start <= 10) return font;
    const QString shown = QString::fromStdString(text);
    QFont measured = font;
    // Goes down by one until the text fits. From 13 it tries 13, 12 and 11; after 11 the size
    // falls to 10, which ends the search with the font at 11.
    for (double size = start;;) {
        if (inPixels) {
            measured.setPixelSize(static_cast<int>(size));
        } else {
            measured.setPointSizeF(size);
        }
        const QFontMetrics metrics(measured);
        // The rectangle has the real width but practically no limit in height, so the result is
        // the full height the wrapped text needs.
        const int height =
            metrics.boundingRect(QRect(0, 0, rect.width(), INT_MAX), Qt::TextWordWrap, shown)
                .height();
        // Both limits must hold: with a line spacing of 15, a two-line text 30 high passes for
        // lines = 2 but not in a band of 20, so a smaller size is tried.
        if (height <= rect.height() && height <= lines * metrics.lineSpacing()) return measured;
        size -= 1;
        if (size <= 10) return measured;
    }
}

void QXiPadMenuButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    tracking_ = true;
    longPressed_ = false;
    cancelLongPress();
    // The task captures a bare this, so it must look at this flag before it touches the tile.
    std::weak_ptr<bool> alive = alive_;
    longPressTask_ =
        MainLoop::main().postDelayed(std::chrono::duration_cast<MainLoop::Clock::duration>(
                                         std::chrono::duration<double>(kLongPressSeconds)),
                                     [this, alive] {
                                         const auto living = alive.lock();
                                         if (living && *living) longPressRecognised();
                                     });
    // Sent last, once the press state is complete; nothing after it uses the tile, whatever the
    // targets do.
    sendActionsForControlEvents(ui::ControlEventTouchDown);
}

void QXiPadMenuButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a press tracked by this tile sends nothing.
    if (event->button() != Qt::LeftButton || !tracking_) return;
    tracking_ = false;
    cancelLongPress();
    // A recognised long press takes the touch: lifting the finger is no tap.
    if (longPressed_) return;
    const bool inside = rect().contains(event->position().toPoint());
    sendActionsForControlEvents(inside ? ui::ControlEventTouchUpInside
                                       : ui::ControlEventTouchUpOutside);
}

void QXiPadMenuButton::longPressRecognised() {
    // The task is running, so its id is spent and must not be cancelled later.
    longPressTask_ = 0;
    if (!tracking_) return;
    // Set before the delegate is told, so that a release arriving from then on sends no touch-up.
    longPressed_ = true;
    // Told once, when the press is recognised; the lifting finger tells nothing more.
    if (auto delegate = delegate_.lock()) delegate->longPressed(*this);
}

void QXiPadMenuButton::cancelLongPress() {
    if (longPressTask_ != 0) MainLoop::main().cancel(longPressTask_);
    longPressTask_ = 0;
}
