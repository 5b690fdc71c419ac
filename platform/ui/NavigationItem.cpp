#include "NavigationItem.h"

#include "BarButtonItem.h"

namespace ui {

NavigationItem::NavigationItem(const std::string& title) : title_(title) {}

NavigationItem::~NavigationItem() = default;

void NavigationItem::setTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    emit changed();
}

void NavigationItem::setTitleView(QWidget* view) {
    titleView_.reset(view);
    emit changed();
}

void NavigationItem::watch(const Items& items) {
    for (const auto& item : items) {
        if (item)
            connect(item.get(), &BarButtonItem::changed, this, &NavigationItem::changed,
                    Qt::UniqueConnection);
    }
}

void NavigationItem::setLeftBarButtonItems(Items items, bool) {
    left_ = std::move(items);
    watch(left_);
    emit changed();
}

void NavigationItem::setRightBarButtonItems(Items items, bool) {
    right_ = std::move(items);
    watch(right_);
    emit changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    setLeftBarButtonItems(item ? Items{std::move(item)} : Items{}, animated);
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    setRightBarButtonItems(item ? Items{std::move(item)} : Items{}, animated);
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    back_ = std::move(item);
    emit changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBackButton_ = hides;
    emit changed();
}

void NavigationItem::setLeftItemsSupplementBackButton(bool supplement) {
    supplementBack_ = supplement;
    emit changed();
}

}  // namespace ui
