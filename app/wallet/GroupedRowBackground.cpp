/*
 * Paints one table row's share of a rounded, grouped card. The cell itself is made transparent and
 * gets a child widget behind its content, which follows the cell's size through an event filter
 * and draws fill and separator from the position it was given when built.
 */
#include "GroupedRowBackground.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "QXUIUtil.h"
#include "View.h"

namespace {

constexpr double kInset = 5;
constexpr double kRadius = 8;

}  // namespace

GroupedRowBackground::GroupedRowBackground(QWidget* cell, const QColor& fill, bool first, bool last)
    : QWidget(cell), fill_(fill), first_(first), last_(last) {
    setObjectName(QStringLiteral("groupedRowBackground"));
    // Taps pass through to the cell, which would otherwise lose them to this child.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(cell->rect());
    lower();
    cell->installEventFilter(this);
}

bool GroupedRowBackground::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        lower();
    }
    // The event is only observed: the cell still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void GroupedRowBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(kInset, 0, -kInset, 0);
    // A radius of 0 leaves a square corner. Row 0 of 3 gets top 8 and bottom 0; a lone row is
    // first and last and gets 8 for both.
    const double top = first_ ? kRadius : 0;
    const double bottom = last_ ? kRadius : 0;
    QPainterPath shape;
    shape.moveTo(area.left(), area.top() + top);
    if (top > 0) shape.quadTo(area.topLeft(), QPointF(area.left() + top, area.top()));
    shape.lineTo(area.right() - top, area.top());
    if (top > 0) shape.quadTo(area.topRight(), QPointF(area.right(), area.top() + top));
    shape.lineTo(area.right(), area.bottom() - bottom);
    if (bottom > 0) shape.quadTo(area.bottomRight(), QPointF(area.right() - bottom, area.bottom()));
    shape.lineTo(area.left() + bottom, area.bottom());
    if (bottom > 0) shape.quadTo(area.bottomLeft(), QPointF(area.left(), area.bottom() - bottom));
    shape.closeSubpath();
    painter.fillPath(shape, fill_);
    if (!last_) {
        // At a pixel ratio of 2 the line is 0.5 high, one device pixel.
        const double pixel = 1.0 / std::max(1.0, devicePixelRatioF());
        painter.fillRect(QRectF(area.left(), area.bottom() - pixel, area.width(), pixel),
                         QXUIUtil::tableSeparatorLineColor());
    }
}

void setGroupedRowBackground(QWidget* cell, const QColor& fill, int row, int rows) {
    ui::setBackgroundColor(cell, Qt::transparent);
    auto* background =
        ui::make<GroupedRowBackground>(nullptr, cell, fill, row == 0, row == rows - 1);
    background->show();
}
