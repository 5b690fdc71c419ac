#include "TextField.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>

#include "Keyboard.h"

namespace ui {

namespace {

// Hands each byte of `text` in UTF-8 to `put`, as QString::toUtf8 writes it: a surrogate
// without its partner becomes "?".
template <class Put>
void forEachUtf8Byte(QStringView text, Put&& put) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t point = text[i].unicode();
        if (QChar::isHighSurrogate(point) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            point = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(point)) {
            point = '?';
        }
        if (point < 0x80) {
            put(static_cast<char>(point));
        } else if (point < 0x800) {
            put(static_cast<char>(0xC0 | (point >> 6)));
            put(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            put(static_cast<char>(0xE0 | (point >> 12)));
            put(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | (point >> 18)));
            put(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }
}

// The round clear button inside the field's right edge.
class ClearButton : public QAbstractButton {
  public:
    explicit ClearButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("clearButton"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        resize(22, 22);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? QColor(120, 120, 120) : QColor(180, 180, 180));
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = circle.center();
        painter.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
        painter.drawLine(c + QPointF(-3.5, 3.5), c + QPointF(3.5, -3.5));
    }
};

bool shows(TextField::ViewMode mode, bool editing) {
    switch (mode) {
        case TextField::ViewMode::Never:
            return false;
        case TextField::ViewMode::WhileEditing:
            return editing;
        case TextField::ViewMode::UnlessEditing:
            return !editing;
        case TextField::ViewMode::Always:
            return true;
    }
    return false;
}

}  // namespace

TextField::TextField(QWidget* parent) : QLineEdit(parent), Control(this) {
    // Only the Keyboard gives the field focus: a click asks first.
    setFocusPolicy(Qt::NoFocus);
    setFrame(false);
    setDragEnabled(false);
    setAcceptDrops(false);
    QFont f = font();
    f.setPixelSize(17);
    setFont(f);
    setBorderStyle(BorderStyle::None);
}

TextField::~TextField() {
    Keyboard::shared().responderDestroyed(*this);
    // The line edit frees its text unwiped: a secret's characters go first.
    if (isSecureTextEntry()) wipeText(text());
}

void TextField::wipeText(const QString& text) {
    // `text` shares its characters with the line edit's own: they are overwritten where
    // they are, for every holder, as the line edit offers no way to write into its own.
    if (!text.data_ptr().isMutable()) return;  // no buffer of its own: nothing typed
    auto* characters = const_cast<QChar*>(text.constData());
    std::fill(characters, characters + text.size(), QChar());
}

void TextField::replaceSecretText(const QString& text) {
    // Each edit gives the line edit a new buffer and leaves the old one to be freed
    // unwiped: the characters the field stops showing are wiped first. Setting the text,
    // unlike the line edit's own edits and clear(), also keeps no undo history of it.
    const QString old = this->text();
    {
        QSignalBlocker block(this);
        setText(text);
    }
    if (old.constData() != this->text().constData()) wipeText(old);
}

SecretText TextField::secretValue() const {
    // Shares the field's own characters: no copy of them is made on the way.
    const QString shown = text();
    std::size_t size = 0;
    forEachUtf8Byte(shown, [&size](char) { ++size; });
    return SecretText::filled(size, [&shown](char* bytes) {
        forEachUtf8Byte(shown, [&bytes](char byte) { *bytes++ = byte; });
    });
}

void TextField::setTextValue(const std::string& value) {
    if (isSecureTextEntry()) {
        replaceSecretText(QString::fromStdString(value));
    } else {
        QSignalBlocker block(this);
        setText(QString::fromStdString(value));
    }
    updateDecorations();
}

void TextField::setPlaceholder(const std::string& placeholder) {
    setPlaceholderText(QString::fromStdString(placeholder));
}

void TextField::setBorderStyle(BorderStyle style) {
    borderStyle_ = style;
    // The field draws its own box; Qt's panel stays transparent.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    updateDecorations();
    update();
}

void TextField::setTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void TextField::setSecureTextEntry(bool secure) {
    setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    // Whatever undo history the text had goes with it: none is kept of a secret.
    if (secure) replaceSecretText(text());
}

void TextField::setClearButtonMode(ViewMode mode) {
    clearMode_ = mode;
    if (!clearButton_ && mode != ViewMode::Never) {
        auto* button = make<ClearButton>(this, this);
        connect(button, &QAbstractButton::clicked, this, &TextField::clearPressed);
        clearButton_ = button;
    }
    updateDecorations();
}

void TextField::setLeftView(QWidget* view, ViewMode mode) {
    leftView_.reset(view);
    leftMode_ = mode;
    if (view) addSubview(this, view);
    updateDecorations();
}

void TextField::setLeftViewMode(ViewMode mode) {
    leftMode_ = mode;
    updateDecorations();
}

void TextField::updateDecorations() {
    const bool editing = isFirstResponder();
    const int inset = borderStyle_ == BorderStyle::None ? 0 : 7;
    int left = inset;
    int right = inset;
    if (QWidget* view = leftView_.get()) {
        const bool visible = shows(leftMode_, editing);
        view->setVisible(visible);
        if (visible) {
            view->move(inset, (height() - view->height()) / 2);
            left += view->width();
        }
    }
    if (clearButton_) {
        const bool visible = shows(clearMode_, editing) && hasText();
        clearButton_->setVisible(visible);
        clearButton_->move(width() - clearButton_->width() - 3,
                           (height() - clearButton_->height()) / 2);
        if (visible) right += clearButton_->width();
    }
    setTextMargins(left, 0, right, 0);
}

void TextField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    updateDecorations();
}

void TextField::paintEvent(QPaintEvent* event) {
    if (borderStyle_ != BorderStyle::None) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        switch (borderStyle_) {
            case BorderStyle::RoundedRect:
                painter.setPen(QColor(204, 204, 204));
                painter.setBrush(Qt::white);
                painter.drawRoundedRect(box, 5, 5);
                break;
            case BorderStyle::Bezel:
                painter.setPen(QColor(128, 128, 128));
                painter.setBrush(Qt::white);
                painter.drawRect(box);
                break;
            case BorderStyle::Line:
                painter.setPen(Qt::black);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(box);
                break;
            case BorderStyle::None:
                break;
        }
    }
    QLineEdit::paintEvent(event);
}

TextRange TextField::selectedRange() const {
    if (hasSelectedText()) return {selectionStart(), static_cast<int>(selectedText().size())};
    return {cursorPosition(), 0};
}

bool TextField::offerEdit(TextRange range, const QString& replacement) {
    const QString old = text();
    range.location = std::clamp(range.location, 0, static_cast<int>(old.size()));
    range.length = std::clamp(range.length, 0, static_cast<int>(old.size()) - range.location);
    if (auto d = delegate_.lock()) {
        // The proposed characters go to the delegate in a buffer sized once and wiped after.
        std::string proposed;
        std::size_t size = 0;
        forEachUtf8Byte(replacement, [&size](char) { ++size; });
        proposed.reserve(size);
        forEachUtf8Byte(replacement, [&proposed](char byte) { proposed.push_back(byte); });
        const bool allowed = d->shouldChangeCharacters(*this, range, proposed);
        wipeSecret(proposed);
        if (!allowed) {
            updateDecorations();
            return false;
        }
    }
    QString changed = old;
    changed.replace(range.location, range.length, replacement);
    if (isSecureTextEntry()) {
        replaceSecretText(changed);
    } else {
        QSignalBlocker block(this);
        setText(changed);
    }
    setCursorPosition(range.location + static_cast<int>(replacement.size()));
    updateDecorations();
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

void TextField::insertText(const std::string& value) {
    offerEdit(selectedRange(), QString::fromStdString(value));
}

void TextField::deleteBackward() {
    TextRange range = selectedRange();
    if (range.length == 0) {
        if (range.location == 0) return;
        const QString current = text();
        const bool pair = range.location >= 2 && current.at(range.location - 1).isLowSurrogate() &&
                          current.at(range.location - 2).isHighSurrogate();
        const int width = pair ? 2 : 1;
        range = {range.location - width, width};
    }
    offerEdit(range, QString());
}

bool TextField::returnKeyPressed() {
    auto d = delegate_.lock();
    const bool agreed = d ? d->shouldReturn(*this) : true;
    if (!agreed) return false;
    const bool exits = allControlEvents() & ControlEventEditingDidEndOnExit;
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    if (exits) resignFirstResponder();
    return true;
}

void TextField::paste() {
    const QString pasted = QGuiApplication::clipboard()->text();
    if (pasted.isEmpty()) return;
    QString line = pasted;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    offerEdit(selectedRange(), line);
}

void TextField::cut() {
    if (isSecureTextEntry() || !hasSelectedText()) return;
    QGuiApplication::clipboard()->setText(selectedText());
    offerEdit(selectedRange(), QString());
}

void TextField::clearPressed() {
    if (!isFirstResponder() && !becomeFirstResponder()) return;
    if (auto d = delegate_.lock()) {
        if (!d->shouldClear(*this)) return;
    }
    if (isSecureTextEntry()) {
        // clear() would keep the characters in the undo history, and their buffer unwiped.
        replaceSecretText(QString());
    } else {
        QSignalBlocker block(this);
        clear();
    }
    updateDecorations();
    sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextField::keyPressEvent(QKeyEvent* event) {
    if (!isFirstResponder()) {
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Paste)) return paste();
    if (event->matches(QKeySequence::Cut)) return cut();
    if (event->matches(QKeySequence::Copy)) {
        if (!isSecureTextEntry()) QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) return;
    const Qt::KeyboardModifiers mods =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            returnKeyPressed();
            return;
        case Qt::Key_Backspace:
            if (mods == Qt::NoModifier) return deleteBackward();
            break;
        case Qt::Key_Delete:
            if (mods == Qt::NoModifier) {
                TextRange range = selectedRange();
                if (range.length == 0) {
                    if (range.location >= static_cast<int>(text().size())) return;
                    range.length = 1;
                }
                offerEdit(range, QString());
                return;
            }
            break;
        default:
            break;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint() &&
        !(mods & (Qt::ControlModifier | Qt::MetaModifier))) {
        offerEdit(selectedRange(), typed);
        return;
    }
    // Anything else that edits (word deletion and the like) is offered as the change it
    // would make; moving the cursor or selecting passes straight through.
    const QString before = text();
    const int cursor = cursorPosition();
    {
        QSignalBlocker block(this);
        QLineEdit::keyPressEvent(event);
    }
    const QString after = text();
    if (after == before) return;
    int prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    {
        QSignalBlocker block(this);
        setText(before);
        setCursorPosition(cursor);
    }
    const QString replacement = after.mid(prefix, after.size() - prefix - suffix);
    offerEdit({prefix, static_cast<int>(before.size()) - prefix - suffix}, replacement);
    // The line edit's own edit left its text in a buffer of its own, now shown no more.
    if (isSecureTextEntry()) {
        for (const QString* gone : {&replacement, &after})
            if (gone->constData() != text().constData()) wipeText(*gone);
    }
}

void TextField::inputMethodEvent(QInputMethodEvent* event) {
    if (isFirstResponder() && !event->commitString().isEmpty())
        insertText(event->commitString().toStdString());
    event->accept();
}

void TextField::mousePressEvent(QMouseEvent* event) {
    if (!isFirstResponder() && !becomeFirstResponder()) {
        event->accept();
        return;
    }
    // Tab may have moved the desktop's keys on to a button while this field kept the
    // keyboard: the click brings them back, else what is typed next goes to the button.
    if (window()->focusWidget() != this) setFocus(Qt::MouseFocusReason);
    // Hidden characters give a cursor between them no meaning: a click into a secret
    // field leaves the cursor after the last one, where the next digit goes.
    if (isSecureTextEntry()) {
        deselect();
        setCursorPosition(static_cast<int>(text().size()));
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void TextField::mouseMoveEvent(QMouseEvent* event) {
    // Nor does dragging select part of them.
    if (isSecureTextEntry()) {
        event->accept();
        return;
    }
    QLineEdit::mouseMoveEvent(event);
}

void TextField::contextMenuEvent(QContextMenuEvent* event) {
    if (!isFirstResponder()) return;
    auto* menu = new QMenu(this);  // deletes itself when closed
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!isSecureTextEntry() && hasSelectedText()) {
        menu->addAction(QStringLiteral("Klipp ut"), this, &TextField::cut);
        menu->addAction(QStringLiteral("Kopier"), this, &QLineEdit::copy);
    }
    if (!QGuiApplication::clipboard()->text().isEmpty())
        menu->addAction(QStringLiteral("Lim inn"), this, &TextField::paste);
    if (hasText()) menu->addAction(QStringLiteral("Merk alt"), this, &QLineEdit::selectAll);
    if (menu->isEmpty()) {
        menu->deleteLater();
        return;
    }
    menu->popup(event->globalPos());
}

bool TextField::shouldBecomeFirstResponder() {
    if (!isEnabled()) return false;
    auto d = delegate_.lock();
    return d ? d->shouldBeginEditing(*this) : true;
}

void TextField::didBecomeFirstResponder() {
    updateDecorations();
    if (auto d = delegate_.lock()) d->didBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
}

bool TextField::shouldResignFirstResponder() {
    auto d = delegate_.lock();
    return d ? d->shouldEndEditing(*this) : true;
}

void TextField::didResignFirstResponder() {
    updateDecorations();
    if (auto d = delegate_.lock()) d->didEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
}

}  // namespace ui
