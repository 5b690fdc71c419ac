/*
 * Collects a short numeric code and mirrors it in a row of label cells. On the nib path the
 * setters store the count and width first, and awakeFromNib then runs baseInit, which builds the
 * cells inside the container outlet. An accepted edit changes pinCode_, refreshes the accessible
 * count and hands the delegate a copy; insertText also starts the timer that hides the digit
 * through updatePinLabels. The copies insertText and tellDelegate make are wiped after use.
 */
#include "PinView.h"

#include <QMouseEvent>
#include <chrono>
#include <cmath>

#include "Font.h"
#include "Layer.h"
#include "MainLoop.h"
#include "QXColors.h"
#include "ResourceNames.h"
#include "SecretWipe.h"
#include "UIUtil.h"
#include "Utf8Text.h"

PinView::PinView(QWidget* parent) : ui::KeyInputView(parent) {
    // Room enough that typing never moves the secret to a new buffer.
    pinCode_.reserve(32);
    baseInit();
}

// An empty tag that picks the constructor without baseInit, because the count, width and container
// are not set at that point.
struct PinView::FromNib {};

PinView::PinView(const FromNib&) : ui::KeyInputView(nullptr) {
    pinCode_.reserve(32);
}

PinView::~PinView() {
    wipeSecret(pinCode_);
}

void PinView::registerNib() {
    ui::Nib::registerNib(names::nib::kPinView, [] {
        auto* view = ui::make<PinView>(nullptr, FromNib{});
        view->resize(200, 56);
        view->setNumberOfChar(4);
        view->setPinViewWidth(24);
        // The name must match the one in declareOutlets, or baseInit finds no container and builds
        // no cells.
        auto* container = ui::makeNamed<QWidget>(view, "pinsContainerView", view->rect());
        (void)container;
        return std::vector<QObject*>{view};
    });
}

PinView* PinView::loadFromNib() {
    if (!ui::Nib::exists(names::nib::kPinView)) registerNib();
    for (QObject* object : ui::Nib::loadNibNamed(names::nib::kPinView, nullptr)) {
        if (auto* view = qobject_cast<PinView*>(object)) return view;
    }
    return nullptr;
}

void PinView::declareOutlets(ui::Outlets& outlets) {
    outlets.outlet("pinsContainerView", pinsContainerView_);
}

void PinView::awakeFromNib() {
    baseInit();
}

// Can run again: it drops the old cells, builds new ones from the current count and width, enables
// the view and empties the code without telling the delegate.
void PinView::baseInit() {
    ui::Layer* layer = ui::Layer::of(this);
    layer->setBorderColor(QXColors::qxGray77Color());
    layer->setBorderWidth(1);
    layer->setCornerRadius(8);
    layer->setMasksToBounds(true);

    for (QLabel* cell : pinLabels_) cell->deleteLater();
    pinLabels_.clear();
    enabled_ = true;
    if (pinViewWidth_ <= 0) pinViewWidth_ = 24;

    const double w = pinViewWidth_;
    const std::int64_t n = numberOfChar_;
    if (QWidget* container = pinsContainerView_.data(); container && n > 0) {
        // Cells stand 16 apart with 8 free at either end. Four cells of 24 give 4 * 24 + 3 * 16 +
        // 16 = 160, with cells at x = 8, 48, 88 and 128.
        const int containerWidth = static_cast<int>(n * w + (n - 1) * 16 + 16);
        container->setGeometry(0, 0, containerWidth, height());
        // Centred in the box; the nib's layout would centre it the same way.
        container->move(rect().center() - container->rect().center());
        const double y = container->height() / 2.0 - w / 2;
        double x = 8;
        for (std::int64_t i = 0; i < n; ++i) {
            auto* cell = ui::make<QLabel>(container);
            cell->setObjectName(QStringLiteral("pinLabel%1").arg(i));
            cell->setGeometry(QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                    static_cast<int>(w)));
            cell->setFont(ui::Font::boldSystemFont(18));
            QPalette palette = cell->palette();
            palette.setColor(QPalette::WindowText, UIUtil::qxDarkBlue());
            cell->setPalette(palette);
            cell->setAlignment(Qt::AlignCenter);
            ui::Layer* round = ui::Layer::of(cell);
            // Half the width as radius turns the square cell into a circle.
            round->setCornerRadius(w / 2);
            round->setMasksToBounds(true);
            ui::setBackgroundColor(cell, QColor());
            createLineView(cell);
            pinLabels_.push_back(cell);
            x = std::trunc(x + w + 16);
        }
    }
    wipeSecret(pinCode_);
    setKeyboardType(ui::KeyboardType::NumberPad);
    describe();
}

QWidget* PinView::createLineView(QWidget* cell) const {
    const int w = static_cast<int>(pinViewWidth_);
    // For a 24 wide cell the bar is 20 by 4 at (2, 10), so it sits in the middle.
    auto* bar = ui::makeNamed<QWidget>(cell, "pinBar", QRect(2, w / 2 - 2, w - 4, 4));
    ui::setBackgroundColor(bar, UIUtil::qxDarkBlue());
    ui::setTag(bar, kBarTag);
    return bar;
}

std::int64_t PinView::length() const {
    return static_cast<std::int64_t>(utf8text::utf16Length(pinCode_));
}

void PinView::insertText(const std::string& input) {
    std::string text = ui::textTheKeyboardTypes(keyboardType(), input);
    // A paste that would overflow is refused whole.
    if (!enabled_ || text.empty() ||
        length() + static_cast<std::int64_t>(utf8text::utf16Length(text)) > numberOfChar_) {
        wipeSecret(text);
        return;
    }
    const auto position = static_cast<std::size_t>(length());
    // setNumberOfChar does not rebuild the cells, so the count can exceed them; the code then
    // grows without a cell to show it.
    if (position < pinLabels_.size()) {
        QLabel* cell = pinLabels_[position];
        if (QWidget* bar = ui::viewWithTag(cell, kBarTag)) ui::setBackgroundColor(bar, QColor());
        cell->setText(QString::fromStdString(text));
        cell->update();
    }
    pinCode_ += text;
    wipeSecret(text);
    // The view may be destroyed before the delay ends; the guarded pointer is then null and the
    // callback does nothing.
    QPointer<PinView> self(this);
    MainLoop::main().postDelayed(std::chrono::milliseconds(static_cast<int>(kRevealSeconds * 1000)),
                                 [self] {
                                     if (self) self->updatePinLabels();
                                 });
    // The description is brought up to date before the delegate runs, since the delegate may react
    // by changing the view.
    describe();
    tellDelegate();
}

void PinView::deleteBackward() {
    if (!enabled_) return;
    if (!pinCode_.empty()) {
        const std::size_t start = utf8text::lastCharacterStart(pinCode_);
        // Shrinking a string leaves the old bytes in its buffer, so they are overwritten first.
        OPENSSL_cleanse(pinCode_.data() + start, pinCode_.size() - start);
        pinCode_.resize(start);
        describe();
        tellDelegate();
    }
    // Runs even for an empty code, and hides a digit still being revealed without waiting for its
    // timer.
    updatePinLabels();
}

// Works on a disabled view too, and notifies even when the code was already empty, so a delegate
// that calls this from enteredCode must not do so for an empty code.
void PinView::clear() {
    wipeSecret(pinCode_);
    updatePinLabels();
    describe();
    tellDelegate();
}

void PinView::updatePinLabels() {
    for (QLabel* cell : pinLabels_) {
        ui::setBackgroundColor(cell, QXColors::qxBlueColor());
        cell->clear();
        cell->update();
    }
    // Starts at the first cell without a digit: with two of four typed, cells 0 and 1 stay blue
    // and cells 2 and 3 get their bars back.
    for (std::int64_t i = length(); i < numberOfChar_; ++i) {
        if (static_cast<std::size_t>(i) >= pinLabels_.size()) break;
        QLabel* cell = pinLabels_[static_cast<std::size_t>(i)];
        if (QWidget* bar = ui::viewWithTag(cell, kBarTag))
            ui::setBackgroundColor(bar, UIUtil::qxDarkBlue());
        ui::setBackgroundColor(cell, QColor());
    }
}

void PinView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A press dragged off the view before release does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        handleSingleTap();
}

void PinView::handleSingleTap() {
    if (auto listener = delegate()) listener->receivedSingleTap(*this);
}

void PinView::tellDelegate() {
    auto listener = delegate();
    if (!listener) return;
    // The delegate may call clear while it handles the code; its copy stays intact until it
    // returns.
    std::string copy = pinCode_;
    listener->enteredCode(*this, copy);
    wipeSecret(copy);
}

void PinView::describe() {
    // How many, never which.
    setAccessibleDescription(QStringLiteral("%1/%2").arg(length()).arg(numberOfChar_));
}
