#include "BarButtonItem.h"

namespace ui {

BarButtonItem::BarButtonItem(const std::string& title, Style style, Action<BarButtonItem> action)
    : title_(title), style_(style), action_(std::move(action)) {}

BarButtonItem::~BarButtonItem() = default;

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(const Image& image, Style style,
                                                        Action<BarButtonItem> action) {
    auto item = std::make_shared<BarButtonItem>(std::string(), style, std::move(action));
    item->image_ = image;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(QWidget* view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_.reset(view);
    return item;
}

void BarButtonItem::setTitle(const std::string& title) {
    title_ = title;
    emit changed();
}

void BarButtonItem::setImage(const Image& image) {
    image_ = image;
    emit changed();
}

void BarButtonItem::setStyle(Style style) {
    style_ = style;
    emit changed();
}

void BarButtonItem::setCancelItem(bool cancelItem) {
    cancelItem_ = cancelItem;
    emit changed();
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    emit changed();
}

void BarButtonItem::setTintColor(const QColor& color) {
    tintColor_ = color;
    emit changed();
}

void BarButtonItem::setTitleTextAttributes(const QFont& font, const QColor& color) {
    titleFont_ = font;
    hasTitleFont_ = true;
    titleColor_ = color;
    emit changed();
}

void BarButtonItem::trigger() {
    if (enabled_ && action_) action_(this);
}

}  // namespace ui
