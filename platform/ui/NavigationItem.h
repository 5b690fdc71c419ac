#pragma once

#include <QObject>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "View.h"

namespace ui {

class BarButtonItem;

// What a navigation bar shows for one screen: its title or title view, the left and right
// bar button items, and the back item that screens pushed over it show.
class NavigationItem : public QObject {
    Q_OBJECT

  public:
    using Items = std::vector<std::shared_ptr<BarButtonItem>>;

    explicit NavigationItem(const std::string& title = {});
    ~NavigationItem() override;

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);

    // Shown instead of the title; the item keeps the view. Null removes it.
    QWidget* titleView() const { return titleView_.get(); }
    void setTitleView(QWidget* view);

    const Items& leftBarButtonItems() const { return left_; }
    const Items& rightBarButtonItems() const { return right_; }
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const {
        return left_.empty() ? nullptr : left_.front();
    }
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const {
        return right_.empty() ? nullptr : right_.front();
    }
    // The right items stand from the bar's right edge inwards, first item outermost.
    void setLeftBarButtonItems(Items items, bool animated = false);
    void setRightBarButtonItems(Items items, bool animated = false);
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);

    // The item a screen pushed over this one shows as its back button; none: a back
    // button titled with this item's title.
    std::shared_ptr<BarButtonItem> backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);

    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false);
    // With left items: the back button still shows, before them.
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool supplement);

  signals:
    void changed();

  private:
    void watch(const Items& items);

    std::string title_;
    OwnedView<QWidget> titleView_;
    Items left_;
    Items right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBackButton_ = false;
    bool supplementBack_ = false;
};

}  // namespace ui
