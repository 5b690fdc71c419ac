/*
 * Zeroes the viewport and document margins of a frameless text edit, at construction and again
 * after each resize.
 */
#include "UITextViewFixed.h"

#include <QTextDocument>

UITextViewFixed::UITextViewFixed(QWidget* parent) : QTextEdit(parent) {
    setFrameStyle(QFrame::NoFrame);
    setup();
}

void UITextViewFixed::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    setup();
}

void UITextViewFixed::setup() {
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
}
