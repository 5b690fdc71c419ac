#include "KeyInputView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "Keyboard.h"

namespace ui {

KeyInputView::KeyInputView(QWidget* parent) : View(parent), Control(this) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
}

KeyInputView::~KeyInputView() {
    Keyboard::shared().responderDestroyed(*this);
}

void KeyInputView::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void KeyInputView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        !isFirstResponder())
        becomeFirstResponder();
}

void KeyInputView::keyPressEvent(QKeyEvent* event) {
    if (!isFirstResponder()) {
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        const QString pasted = QGuiApplication::clipboard()->text();
        if (!pasted.isEmpty()) insertText(pasted.toStdString());
        return;
    }
    switch (event->key()) {
        case Qt::Key_Backspace:
            deleteBackward();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            returnKeyPressed();
            return;
        default:
            break;
    }
    const QString typed = event->text();
    const auto mods =
        event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    if (!typed.isEmpty() && typed.at(0).isPrint() && mods == Qt::NoModifier) {
        insertText(typed.toStdString());
        return;
    }
    event->ignore();
}

void KeyInputView::inputMethodEvent(QInputMethodEvent* event) {
    if (isFirstResponder() && !event->commitString().isEmpty())
        insertText(event->commitString().toStdString());
    event->accept();
}

}  // namespace ui
