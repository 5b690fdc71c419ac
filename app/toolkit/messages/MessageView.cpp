/*
 * Builds a message banner, fills it from a SystemMessage and slides it in and out of its parent.
 * The nib builders create the children under the names that declareOutlets binds, so the strings
 * in both places must agree. setSystemMessage stores the message and calls updateUI, which sets
 * buttons, colours, icon and text and then derives the banner's height. layoutSubviews runs
 * updateUI again when a new width changes the text's height. Button taps go to the delegate; the
 * banner does not close itself.
 */
#include "MessageView.h"

#include <QPainter>
#include <sstream>

#include "Animator.h"
#include "ImageView.h"
#include "QXColors.h"
#include "QXTypography.h"

namespace {

constexpr int kBannerWidth = 375;
constexpr int kBorder = 3;
constexpr int kIconSize = 24;
constexpr int kTextMargin = 8;
constexpr int kButtonHeight = 30;
constexpr int kButtonWidth = 110;

// The label's side margins for an icon on `left` or on the right.
QRect labelFrame(int width, bool iconLeft, int height) {
    // At a width of 375 the icon's side takes 40 and the label gets 324: x 40 to 364 with the icon
    // on the left, 11 to 335 with it on the right. The max keeps a very narrow banner from giving
    // a negative width.
    const int iconSpace = kIconSize + 2 * kTextMargin;
    const int x = iconLeft ? iconSpace : kTextMargin + kBorder;
    return QRect(x, kTextMargin, std::max(0, width - iconSpace - kTextMargin - kBorder), height);
}

// The banner's children, named as its outlets: the border underneath, a white panel on
// it, the icon, the text and the two buttons under the text.
void buildBannerContent(QWidget* root, bool iconLeft) {
    const int width = root->width();
    // Made first so that it lies lowest. The white panel is inset by 3 on each side and leaves
    // only a thin frame of it visible.
    auto* border = ui::makeNamed<QWidget>(root, "borderView", root->rect());
    ui::setAutoresizingMask(border, ui::FlexibleWidth | ui::FlexibleHeight);
    auto* panel = ui::makeNamed<QWidget>(
        root, "panelView",
        QRect(kBorder, kBorder, width - 2 * kBorder, root->height() - 2 * kBorder));
    ui::setBackgroundColor(panel, Qt::white);
    ui::setAutoresizingMask(panel, ui::FlexibleWidth | ui::FlexibleHeight);
    auto* icon = ui::makeNamed<ui::ImageView>(
        root, "icon",
        QRect(iconLeft ? kTextMargin + kBorder : width - kIconSize - kTextMargin - kBorder,
              kTextMargin, kIconSize, kIconSize));
    icon->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    ui::setAutoresizingMask(icon, iconLeft ? ui::FlexibleRightMargin : ui::FlexibleLeftMargin);
    auto* label = ui::makeNamed<QLabel>(root, "labelMessage", labelFrame(width, iconLeft, 40));
    label->setWordWrap(true);
    // Messages come from the server: plain text, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(QXTypography::qxBody1());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui::setAutoresizingMask(label, ui::FlexibleWidth);
    auto* close = ui::makeNamed<ui::Button>(root, "btClose",
                                            QRect(width - kBorder - kTextMargin - kButtonWidth,
                                                  kTextMargin + 40, kButtonWidth, kButtonHeight));
    close->setTitle("Lukk");
    close->setTitleColor(QXColors::qxBlueColor());
    ui::setAutoresizingMask(close, ui::FlexibleLeftMargin);
    ui::connectAction(close, "didPressCloseButton");
    // Sits left of the close button: at a width of 375 it runs from x 136 to 246 and the close
    // button from 254 to 364.
    auto* again =
        ui::makeNamed<ui::Button>(root, "btTryAgain",
                                  QRect(width - kBorder - 2 * (kTextMargin + kButtonWidth),
                                        kTextMargin + 40, kButtonWidth, kButtonHeight));
    again->setTitle("Prøv igjen");
    again->setTitleColor(QXColors::qxBlueColor());
    ui::setAutoresizingMask(again, ui::FlexibleLeftMargin);
    ui::connectAction(again, "didPressTryAgainButton");
}

// Plain information: a white "i" on a round field of the brand's blue, at twice the
// icon's size in points.
ui::Image informationIcon() {
    // 48 pixels a side, which the scale of 2.0 given below turns into 24 points, the size of the
    // icon view.
    constexpr int kSide = 2 * kIconSize;
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QXColors::qxBlueColor());
    painter.drawEllipse(QRectF(1, 1, kSide - 2, kSide - 2));
    painter.setBrush(Qt::white);
    const double middle = kSide / 2.0;
    painter.drawEllipse(QRectF(middle - 3.5, 9, 7, 7));
    painter.drawRoundedRect(QRectF(middle - 3, 20, 6, 19), 2, 2);
    // Drawing ends before the image is passed on, so that no painter is still active on it.
    painter.end();
    return ui::Image(image, 2.0);
}

// What kind of message it is, at a glance: a warning (type 1), a confirmation (type 2),
// else information, which no reader should take for an error.
ui::Image iconForType(std::uint64_t messageType) {
    if (messageType == 1) return ui::Image::named("ic_warning");
    if (messageType == 2) return ui::Image::named("ic_check");
    return informationIcon();
}

// The root is the MessageView itself, so fromNib can return it. The height of 86 is a label of 40,
// a button of 30 and two margins of 8, the same sum that updateUI makes.
std::vector<QObject*> bannerNib(bool iconLeft) {
    auto* view = ui::make<MessageView>(nullptr);
    view->resize(kBannerWidth, 86);
    buildBannerContent(view, iconLeft);
    return {view};
}

// The root is a plain widget, which xibSetup places inside an existing MessageView. For this nib
// fromNib finds no MessageView and returns null.
std::vector<QObject*> bannerContentNib() {
    auto* content = ui::make<QWidget>(nullptr);
    content->resize(kBannerWidth, 86);
    buildBannerContent(content, true);
    return {content};
}

}  // namespace

MessageView::MessageView(QWidget* parent) : ui::View(parent) {}

MessageView* MessageView::initWithFrame(const QRect& frame, QWidget* parent) {
    auto* view = ui::make<MessageView>(parent);
    view->setGeometry(frame);
    view->xibSetup();
    return view;
}

void MessageView::xibSetup() {
    for (QObject* object : ui::Nib::loadNibNamed("MessageView", this)) {
        if (auto* content = qobject_cast<QWidget*>(object)) {
            content->setGeometry(rect());
            ui::setAutoresizingMask(content, ui::FlexibleWidth | ui::FlexibleHeight);
            ui::addSubview(this, content);
            break;
        }
    }
}

MessageView* MessageView::fromNib(const std::string& name) {
    for (QObject* object : ui::Nib::loadNibNamed(name, nullptr)) {
        if (auto* view = qobject_cast<MessageView*>(object)) return view;
    }
    return nullptr;
}

void MessageView::registerNibs() {
    ui::Nib::registerNib("MessageView", bannerContentNib);
    ui::Nib::registerNib("MessageViewLeft", [] { return bannerNib(true); });
    ui::Nib::registerNib("MessageViewRight", [] { return bannerNib(false); });
}

void MessageView::declareOutlets(ui::Outlets& outlets) {
    outlets.outlet("labelMessage", labelMessage);
    outlets.outlet("btClose", btClose);
    outlets.outlet("btTryAgain", btTryAgain);
    outlets.outlet("borderView", borderView);
    outlets.action("didPressCloseButton", [this](QObject*) { didPressCloseButton(); });
    outlets.action("didPressTryAgainButton", [this](QObject*) { didPressTryAgainButton(); });
}

// No message clears the banner: empty text, both buttons hidden, the information icon and a blue
// border.
void MessageView::setSystemMessage(std::optional<SystemMessage> message) {
    systemMessage_ = std::move(message);
    updateUI();
}

// iconForType chooses by the same type numbers, so a new type needs an entry in both. MessageVC
// colours its cell's border through this method too.
QColor MessageView::borderColorForType(std::uint64_t messageType) {
    if (messageType == 1) return QColor(Qt::yellow);
    if (messageType == 2) return QColor(Qt::green);
    return QColor(Qt::blue);
}

QColor MessageView::getBorderColor() const {
    return borderColorForType(systemMessage_ ? systemMessage_->messageType : 0);
}

void MessageView::fitLabel() {
    if (!labelMessage) return;
    // The width stays and only the height follows the wrapped text. QWidget answers -1 where the
    // height does not depend on the width; the label then keeps its old height.
    const int height = labelMessage->heightForWidth(labelMessage->width());
    if (height > 0) labelMessage->resize(labelMessage->width(), height);
}

void MessageView::updateUI() {
    // Setting the frame below can lead to a layout pass, and layoutSubviews calls back into this
    // method. The flag ends such a nested call at once.
    if (updating_) return;
    updating_ = true;
    const std::uint64_t action = systemMessage_ ? systemMessage_->actionType : 0;
    // Action type 1 shows the close button, 2 the try-again button and 3 both; any other value
    // hides both.
    if (btClose) ui::setHidden(btClose, !(action == 1 || action == 3));
    if (btTryAgain) ui::setHidden(btTryAgain, !(action == 2 || action == 3));
    if (borderView) ui::setBackgroundColor(borderView, getBorderColor());
    // The icon is not among the declared outlets, so it is found by the name its builder gave it.
    if (auto* icon = findChild<ui::ImageView*>(QStringLiteral("icon")))
        icon->setImage(iconForType(systemMessage_ ? systemMessage_->messageType : 0));
    if (labelMessage) {
        const QString text = QString::fromStdString(systemMessage_ ? systemMessage_->message : "");
        // A new text measures the label again; the same text keeps the label's height.
        if (labelMessage->text() != text) {
            labelMessage->setText(text);
            fitLabel();
        }
    }
    const int labelHeight = labelMessage ? labelMessage->height() : 0;
    const int buttonHeight = btClose ? btClose->height() : 0;
    // The 16 is a margin of 8 above the label and 8 below the buttons: a label of 60 and buttons
    // of 30 give 106. The close button's height counts even while it is hidden, so the button row
    // keeps its room whatever the action type.
    const int height = labelHeight + buttonHeight + 16;
    if (labelMessage) {
        for (ui::Button* button : {btClose.data(), btTryAgain.data()})
            if (button) button->move(button->x(), labelMessage->y() + labelHeight);
    }
    // Through setFrame: a banner not yet on view still gives its border its new height.
    ui::setFrame(this, QRect(x(), y(), width(), height));
    updating_ = false;
}

void MessageView::layoutSubviews() {
    // A new width flows the text again.
    if (labelMessage &&
        labelMessage->height() != labelMessage->heightForWidth(labelMessage->width())) {
        // The label is fitted first, because updateUI does not measure unchanged text again and
        // only reads the label's height for the buttons and the frame. Once the heights agree, the
        // next layout pass stops at the check above.
        fitLabel();
        updateUI();
    }
}

// Does not compute the banner's height again. The next updateUI sets both buttons from the action
// type and may show the hidden one again.
void MessageView::hideButtonWithId(std::int64_t buttonId) {
    if (buttonId == MessageViewDelegate::kCloseButton && btClose) ui::setHidden(btClose, true);
    if (buttonId == MessageViewDelegate::kTryAgainButton && btTryAgain)
        ui::setHidden(btTryAgain, true);
}

void MessageView::didPressCloseButton() {
    if (auto listener = delegate())
        listener->didPressButtonWithId(*this, MessageViewDelegate::kCloseButton);
}

void MessageView::didPressTryAgainButton() {
    if (auto listener = delegate())
        listener->didPressButtonWithId(*this, MessageViewDelegate::kTryAgainButton);
}

QSize MessageView::sizeHint() const {
    // Uses the label's preferred size rather than its current height, so the result can differ
    // from the height updateUI sets.
    const int labelHeight = labelMessage ? labelMessage->sizeHint().height() : 0;
    const int buttonHeight = btTryAgain ? btTryAgain->height() : 0;
    return QSize(labelMessage ? labelMessage->sizeHint().width() : width(),
                 labelHeight + buttonHeight + 16);
}

std::string MessageView::description() const {
    std::ostringstream out;
    out << "<MessageView: " << this
        << ">, systemMessage: " << (systemMessage_ ? systemMessage_->description() : "(null)");
    return out.str();
}

namespace {

constexpr double kBannerInSeconds = 0.4;
constexpr double kBannerOutSeconds = 0.3;

}  // namespace

void MessageView::slideIn(int guide, bool animated, const char* label) {
    const int width = parentWidget() ? parentWidget()->width() : this->width();
    const int height = this->height();
    if (!animated) {
        setGeometry(0, guide, width, height);
        return;
    }
    // Starts directly above its resting place: with a guide of 64 and a height of 86 the banner
    // moves from y -22 to y 64.
    setGeometry(0, guide - height, width, height);
    ui::AnimationOptions options;
    options.duration = kBannerInSeconds;
    options.curve = ui::AnimationCurve::EaseIn;
    options.label = label;
    // The closure holds a QPointer, so if the banner is deleted before it runs, the change is
    // skipped.
    QPointer<MessageView> banner = this;
    ui::Animator::shared().animate(options,
                                   [banner, guide, width, height](ui::AnimationChanges& changes) {
                                       if (banner)
                                           changes.setFrame(banner, QRect(0, guide, width, height));
                                   });
}

void MessageView::slideOut(int guide, const char* label) {
    if (!parentWidget()) return;
    QPointer<MessageView> banner = this;
    ui::AnimationOptions options;
    options.duration = kBannerOutSeconds;
    options.label = label;
    ui::Animator::shared().animate(
        options,
        [banner, guide](ui::AnimationChanges& changes) {
            // Mirrors slideIn: with a guide of 64, a banner 86 high ends at y -22.
            if (banner)
                changes.setFrame(
                    banner, QRect(0, guide - banner->height(), banner->width(), banner->height()));
        },
        [banner](bool) {
            // Removal waits for the completion callback; done earlier, it would take the banner
            // away before it had moved. The callback's bool is not read, so the banner goes
            // whatever its value.
            if (banner) ui::removeFromSuperview(banner);
        });
}
