/*
 * Holds a passcode typed at the keyboard and paints one place per allowed unit: a line while
 * empty, a dot once typed, and briefly the last character itself. insertText and deleteBackward
 * ask the delegate before they change passcode_, then refresh the accessible count, request a
 * repaint and send the editing-changed event. draw works from passcode_ and shouldDisplayText_,
 * and starts the timer that turns the revealed character into a dot. Lengths count UTF-16 units
 * while the text is held as UTF-8, so the two must not be mixed.
 */
#include "QXPasscodeField.h"

#include <QPainter>
#include <QPointer>
#include <chrono>
#include <cmath>

#include "Font.h"
#include "Keyboard.h"
#include "MainLoop.h"
#include "QXColors.h"
#include "SecretWipe.h"
#include "Utf8Text.h"

using utf8text::lastCharacterStart;
using utf8text::prefixBytes;
using utf8text::utf16Length;

QXPasscodeField::QXPasscodeField(QWidget* parent) : ui::KeyInputView(parent) {
    setReturnKeyType(ui::ReturnKeyType::Done);
    setSecureTextEntry(true);
    textFont_ = ui::Font::boldSystemFont(18);
    textColor_ = QXColors::qxDarkBlueColor();
    ui::setBackgroundColor(this, QColor());
    // Room enough that typing never moves the secret to a new buffer.
    passcode_.reserve(32);
    describe();
}

QXPasscodeField::~QXPasscodeField() {
    wipeSecret(passcode_);
}

// Replaces the text from code: no delegate is asked and no editing event is sent. Text beyond
// maximumLength_ is cut here, whereas insertText refuses it.
void QXPasscodeField::setPasscode(const std::string& passcode) {
    wipeSecret(passcode_);
    passcode_.assign(passcode, 0, prefixBytes(passcode, maximumLength_));
    describe();
    setNeedsDisplay();
}

void QXPasscodeField::insertText(const std::string& text) {
    if (!isEnabled()) return;
    std::string accepted = ui::textTheKeyboardTypes(keyboardType(), text);
    // A paste that would overflow is dropped whole, never cut.
    if (accepted.empty() || utf16Length(passcode_) + utf16Length(accepted) > maximumLength_) {
        wipeSecret(accepted);
        return;
    }
    auto listener = delegate();
    // Asked only after the length check, so the delegate sees text that would fit. A refusal
    // leaves the field as it was.
    if (listener && !listener->shouldInsertText(*this, accepted)) {
        wipeSecret(accepted);
        return;
    }
    passcode_ += accepted;
    wipeSecret(accepted);
    if (listener) {
        // The delegate gets the whole passcode, not just the new part, in a copy that is wiped
        // once it returns.
        std::string copy = passcode_;
        listener->didEnterText(*this, copy);
        wipeSecret(copy);
    }
    // Makes the next draw show the last character instead of its dot.
    shouldDisplayText_ = true;
    describe();
    setNeedsDisplay();
    ui::Keyboard::shared().playInputClick();
    sendActionsForControlEvents(ui::ControlEventEditingChanged);
}

void QXPasscodeField::deleteBackward() {
    if (!isEnabled()) return;
    // The delegate is asked before the empty check, so it also hears of a backspace in an empty
    // field.
    if (auto listener = delegate(); listener && !listener->shouldDeleteBackward(*this)) return;
    if (passcode_.empty()) return;
    const std::size_t start = lastCharacterStart(passcode_);
    // Overwrites the removed character, which may be several bytes, before resize merely shortens
    // the string.
    OPENSSL_cleanse(passcode_.data() + start, passcode_.size() - start);
    passcode_.resize(start);
    describe();
    setNeedsDisplay();
    ui::Keyboard::shared().playInputClick();
    sendActionsForControlEvents(ui::ControlEventEditingChanged);
}

void QXPasscodeField::setMaximumLength(std::uint64_t length) {
    maximumLength_ = length;
    describe();
    updateProperties();
}

void QXPasscodeField::setLineHeight(double height) {
    lineHeight_ = height;
    updateProperties();
}

void QXPasscodeField::setDotSpacing(double spacing) {
    dotSpacing_ = spacing;
    updateProperties();
}

void QXPasscodeField::setDotColor(const QColor& color) {
    dotColor_ = color;
    updateProperties();
}

QSizeF QXPasscodeField::contentSize() const {
    // Without this case the formula below would count minus one gaps and give a negative width.
    if (maximumLength_ == 0) return {0, dotWidth_};
    const auto count = static_cast<double>(maximumLength_);
    // Gaps lie only between places: four places of 10 with spacing 5 take 4 * 10 + 3 * 5 = 55.
    return {count * dotWidth_ + (count - 1) * dotSpacing_, dotWidth_};
}

QSize QXPasscodeField::sizeThatFits(const QSize&) const {
    return contentSize().toSize();
}

void QXPasscodeField::resizeEvent(QResizeEvent* event) {
    ui::KeyInputView::resizeEvent(event);
    setNeedsDisplay();
}

void QXPasscodeField::draw(QPainter& painter, const QRect&) {
    const double w = dotWidth_;
    const QSizeF content = contentSize();
    // Centres the row and rounds down to a whole coordinate: a 55 wide row in a 100 wide view
    // starts at 22, not 22.5.
    double x = std::floor(static_cast<float>((width() - content.width()) / 2));
    const double y = std::floor(static_cast<float>((height() - w) / 2));
    const std::uint64_t typed = utf16Length(passcode_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor_);
    for (std::uint64_t i = 0; i < maximumLength_; ++i) {
        const QRectF square(x, y, w, w);
        // Must be tested first: with nothing typed, the unsigned typed - 1 below would wrap
        // around, but every place is caught here.
        if (i >= typed) {
            painter.fillRect(QRectF(x, y + std::floor((w - lineHeight_) / 2), w, lineHeight_),
                             dotColor_);
        } else if (i == typed - 1 && shouldDisplayText_) {
            const std::size_t last = lastCharacterStart(passcode_);
            painter.setFont(textFont_);
            painter.setPen(textColor_);
            painter.drawText(square, Qt::AlignCenter,
                             QString::fromUtf8(passcode_.data() + last,
                                               static_cast<qsizetype>(passcode_.size() - last)));
            painter.setPen(Qt::NoPen);
            // The delay counts from the painting of the character, not from the key press. Once
            // the flag is cleared, the repaint takes the dot branch and starts no new timer.
            scheduleHide();
        } else {
            painter.drawEllipse(square);
        }
        x += w + dotSpacing_;
    }
}

void QXPasscodeField::scheduleHide() {
    // Becomes null if the field is destroyed during the delay, which the callback checks before
    // touching it.
    QPointer<QXPasscodeField> self(this);
    MainLoop::main().postDelayed(std::chrono::milliseconds(static_cast<int>(kRevealSeconds * 1000)),
                                 [self] {
                                     if (!self) return;
                                     self->shouldDisplayText_ = false;
                                     self->setNeedsDisplay();
                                 });
}

void QXPasscodeField::describe() {
    // What a screen reader says, and what the test dump shows: how many, never which.
    setAccessibleDescription(QStringLiteral("%1/%2")
                                 .arg(utf16Length(passcode_))
                                 .arg(static_cast<qulonglong>(maximumLength_)));
}
