#include "ScrollView.h"

#include <QScrollBar>
#include <QWheelEvent>

#include "Animator.h"
#include "View.h"

namespace ui {

ScrollView::ScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    content_ = make<QWidget>(nullptr);
    content_->setObjectName(QStringLiteral("contentView"));
    setWidget(content_);
}

void ScrollView::setContentSize(const QSize& size) {
    content_->resize(size);
    setContentOffset(contentOffset());
}

QPoint ScrollView::contentOffset() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPoint ScrollView::clamped(const QPoint& offset) const {
    const QSize view = viewport()->size();
    const int maxX = std::max(0, content_->width() - view.width());
    const int maxY = std::max(0, content_->height() - view.height());
    return QPoint(std::clamp(offset.x(), 0, maxX), std::clamp(offset.y(), 0, maxY));
}

void ScrollView::setContentOffset(const QPoint& offset, bool animated) {
    const QPoint from = contentOffset();
    const QPoint to = clamped(offset);
    if (from == to) return;
    auto apply = [this, from, to](double t) {
        horizontalScrollBar()->setValue(from.x() + static_cast<int>((to.x() - from.x()) * t));
        verticalScrollBar()->setValue(from.y() + static_cast<int>((to.y() - from.y()) * t));
    };
    if (!animated) {
        apply(1.0);
        return;
    }
    Animator::shared().animate(
        {0.3, 0, AnimationCurve::EaseInOut, "scroll"},
        [&](AnimationChanges& changes) { changes.setProgress(this, "content offset", apply); });
}

QRect ScrollView::visibleContentRect() const {
    return QRect(contentOffset(), viewport()->size());
}

void ScrollView::scrollRectToVisible(const QRect& rect, bool animated) {
    const QRect visible = visibleContentRect();
    QPoint offset = visible.topLeft();
    if (rect.bottom() > visible.bottom()) offset.setY(rect.bottom() - visible.height() + 1);
    if (rect.top() < offset.y()) offset.setY(rect.top());
    if (rect.right() > visible.right()) offset.setX(rect.right() - visible.width() + 1);
    if (rect.left() < offset.x()) offset.setX(rect.left());
    setContentOffset(offset, animated);
}

void ScrollView::wheelEvent(QWheelEvent* event) {
    if (!scrollEnabled_) {
        event->ignore();
        return;
    }
    QScrollArea::wheelEvent(event);
}

}  // namespace ui
