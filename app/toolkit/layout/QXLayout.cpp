/*
 * Places views by keeping a running height per level and one nested layout for each open box.
 * Calls on the outer layout walk the subLayout_ chain to its end and act there, through stack for
 * the position and growBaseTo for the base view's height. addBoxWithStyle adds a link to the chain
 * and popBox removes the last one, so a box needs its popBox before views land in the outer level
 * again.
 */
#include "QXLayout.h"

#include "Layer.h"
#include "PlatformLog.h"
#include "QXFloatingBox.h"
#include "QXUIUtil.h"
#include "View.h"

namespace {

// The boxes are made without a parent; addBoxWithStyle gives them one when it stacks them. An
// unknown style yields null, which the caller must check.
QWidget* makeLayoutBox(int style, const QRect& frame) {
    switch (style) {
        case QXLayout::kBoxPlain: {
            auto* box = ui::make<QWidget>(nullptr);
            box->setGeometry(frame);
            return box;
        }
        case QXLayout::kBoxFramed: {
            auto* box = ui::make<QWidget>(nullptr);
            box->setGeometry(frame);
            ui::Layer* layer = ui::Layer::of(box);
            layer->setCornerRadius(10.0);
            layer->setBorderWidth(1.0);
            layer->setBorderColor(QXUIUtil::profileColorMain75());
            layer->setBackground(QXUIUtil::profileColorMain15());
            return box;
        }
        case QXLayout::kBoxFloating:
            return QXFloatingBox::viewWithFrame(frame);
        default:
            return nullptr;
    }
}

}  // namespace

QXLayout::QXLayout(QWidget* view, bool dynamicSize) : dynamicSize_(dynamicSize), baseView_(view) {}

QXLayout::~QXLayout() = default;

QXLayout& QXLayout::innermost() {
    QXLayout* level = this;
    while (level->subLayout_) level = level->subLayout_.get();
    return *level;
}

const QXLayout& QXLayout::innermost() const {
    const QXLayout* level = this;
    while (level->subLayout_) level = level->subLayout_.get();
    return *level;
}

// --- Adding --------------------------------------------------------------------------------

void QXLayout::stack(QWidget* view, std::int64_t x, std::int64_t firstY) {
    // A total of 0 stands for an empty level, and only then does firstY apply. With a top margin
    // of 10 and a gap of 5, two views 40 high land at y 10 and y 55, and the total becomes 50 and
    // then 95.
    const std::int64_t y = totalHeight_ == 0 ? firstY : totalHeight_ + componentGap_;
    totalHeight_ = y;
    view->move(static_cast<int>(x), static_cast<int>(y));
    if (baseView_) ui::addSubview(baseView_, view);
    totalHeight_ += view->height();
}

void QXLayout::growBaseTo(std::int64_t height) {
    // A level that is not dynamic keeps its base view's height, even when the stacked views reach
    // past its bottom edge.
    if (!dynamicSize_ || !baseView_) return;
    baseView_->resize(baseView_->width(), static_cast<int>(height));
}

void QXLayout::addView(QWidget* view) {
    if (!view) return;
    QXLayout& level = innermost();
    level.stack(view, level.sideMargin_, level.topMargin_);
    // The total already holds the margin above the first view. Adding topMargin_ once more leaves
    // the same space below the last one: a total of 95 with a margin of 10 makes the base 105
    // high.
    level.growBaseTo(level.topMargin_ + level.totalHeight_);
}

void QXLayout::addViewWithHeight(QWidget* view, double height) {
    if (!view) return;
    QXLayout& level = innermost();
    view->setGeometry(0, 0, static_cast<int>(level.paddedWidth()), static_cast<int>(height));
    level.addView(view);
}

void QXLayout::addViewWithCustomMargin(QWidget* view, std::int64_t margin) {
    if (!view) return;
    QXLayout& level = innermost();
    level.stack(view, margin, margin);
    level.growBaseTo(level.totalHeight_ + margin);
}

void QXLayout::addSpacing(std::int64_t points) {
    QXLayout& level = innermost();
    level.totalHeight_ += points;
    level.growBaseTo(level.topMargin_ + level.totalHeight_);
}

QWidget* QXLayout::addBoxWithStyle(int style, std::int64_t height, bool dynamic) {
    QXLayout& level = innermost();
    QWidget* box = makeLayoutBox(
        style, QRect(0, 0, static_cast<int>(level.paddedWidth()), static_cast<int>(height)));
    if (!box) {
        // A box over nothing would swallow the rows meant for the screen.
        PlatformLog::write("QXLayout: box style " + std::to_string(style) +
                           " is not known; no box added");
        return nullptr;
    }
    // The box is stacked before subLayout_ is set. Afterwards innermost() would lead to the box's
    // own layout, and the box would be added to itself.
    level.addView(box);
    auto sub = std::make_unique<QXLayout>(box, dynamic);
    sub->sideMargin_ = level.sideMargin_;
    sub->topMargin_ = level.topMargin_;
    sub->componentGap_ = level.componentGap_;
    level.subLayout_ = std::move(sub);
    return box;
}

QWidget* QXLayout::addDynamicBoxWithStyle(int style) {
    return addBoxWithStyle(style, 0, true);
}

bool QXLayout::popBox() {
    if (!subLayout_) return false;
    // Goes down until this level is the direct parent of the innermost box, since the box's height
    // belongs in that level's total.
    if (subLayout_->subLayout_) return subLayout_->popBox();
    // A box from addDynamicBoxWithStyle was counted with height 0, so its grown height is added
    // now: a box at y 50 that grew to 105 takes the total from 50 to 155. A fixed box was counted
    // in full when it was stacked.
    if (subLayout_->dynamicSize_) totalHeight_ += subLayout_->height();
    growBaseTo(topMargin_ + totalHeight_);
    subLayout_.reset();
    return true;
}

// --- Reading and setting -------------------------------------------------------------------

std::int64_t QXLayout::width() const {
    const QXLayout& level = innermost();
    return level.baseView_ ? level.baseView_->width() : 0;
}

std::int64_t QXLayout::height() const {
    const QXLayout& level = innermost();
    return level.baseView_ ? level.baseView_->height() : 0;
}

std::int64_t QXLayout::paddedWidth() const {
    return width() - 2 * innermost().sideMargin_;
}

std::int64_t QXLayout::usedHeight() const {
    return innermost().totalHeight_;
}

std::int64_t QXLayout::topMargin() const {
    return innermost().topMargin_;
}

std::int64_t QXLayout::sideMargin() const {
    return innermost().sideMargin_;
}

std::int64_t QXLayout::componentGap() const {
    return innermost().componentGap_;
}

bool QXLayout::dynamicSize() const {
    return innermost().dynamicSize_;
}

void QXLayout::setTopMargin(std::int64_t points) {
    innermost().topMargin_ = points;
}

void QXLayout::setSideMargin(std::int64_t points) {
    innermost().sideMargin_ = points;
}

void QXLayout::setMargin(std::int64_t points) {
    setTopMargin(points);
    setSideMargin(points);
}

void QXLayout::setComponentGap(std::int64_t points) {
    for (QXLayout* level = this; level; level = level->subLayout_.get())
        level->componentGap_ = points;
}

std::string QXLayout::description() const {
    std::string text;
    text.reserve(50);
    // width() and height() answer for the innermost box, while the fields after them are this
    // level's own, so each nested description repeats the same w and h.
    text += "w:" + std::to_string(width()) + ", h:" + std::to_string(height());
    text += ", topMargin:" + std::to_string(topMargin_);
    text += ", sideMargin:" + std::to_string(sideMargin_);
    text += ", totalHeight:" + std::to_string(totalHeight_);
    text += ", componentGap:" + std::to_string(componentGap_);
    text += ", sublayout:" + (subLayout_ ? subLayout_->description() : std::string("(null)"));
    return text;
}
