#include "PopupWidgets.h"

#include <QPainter>

#include "View.h"

namespace ui {

PopupButton::PopupButton(QWidget* parent, const QString& title, bool bold, QColor color)
    : QAbstractButton(parent), color_(color) {
    setText(title);
    // On the widget's own font, so that what is drawn as the default can be read back.
    QFont f = font();
    f.setBold(bold);
    setFont(f);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void PopupButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isDown()) painter.fillRect(rect(), QColor(0, 0, 0, 25));
    QFont f = font();
    f.setPixelSize(17);
    painter.setFont(f);
    painter.setPen(color_);
    painter.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignCenter,
                     QFontMetrics(f).elidedText(text(), Qt::ElideRight, width() - 12));
}

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setBackgroundColor(this, QColor(0, 0, 0, 50));
}

QLabel* makePopupLabel(QWidget* parent, const std::string& text, int pixelSize, bool bold) {
    auto* label = make<QLabel>(parent, QString::fromStdString(text));
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace ui
