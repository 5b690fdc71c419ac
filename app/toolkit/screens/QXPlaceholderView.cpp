/*
 * Builds a black view and keeps its indicator centred, both at construction and at each later
 * layout.
 */
#include "QXPlaceholderView.h"

QXPlaceholderView::QXPlaceholderView(const QRect& frame, std::int64_t activityIndicatorTag) {
    setGeometry(frame);
    ui::setBackgroundColor(this, Qt::black);
    auto* indicator =
        ui::make<ui::ActivityIndicatorView>(this, ui::ActivityIndicatorView::Style::WhiteLarge);
    // The size must be set before centring, which works from the indicator's current size.
    indicator->resize(indicator->sizeHint());
    ui::setTag(indicator, activityIndicatorTag);
    activityIndicator_ = indicator;
    centreIndicator();
    indicator->startAnimating();
}

void QXPlaceholderView::layoutSubviews() {
    centreIndicator();
}

void QXPlaceholderView::centreIndicator() {
    if (!activityIndicator_) return;
    const QSize size = activityIndicator_->size();
    // Each half is rounded down: a width of 320 and an indicator of 37 give x = 160 - 18 = 142.
    activityIndicator_->move(width() / 2 - size.width() / 2, height() / 2 - size.height() / 2);
}
