#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class BarButtonItem;
class NavigationBar;
class NavigationItem;

// Told when a person uses a bar's back button. Held weakly.
class NavigationBarDelegate {
  public:
    virtual ~NavigationBarDelegate() = default;
    // False keeps the item.
    virtual bool shouldPopItem(NavigationBar& bar, NavigationItem& item) {
        (void)bar;
        (void)item;
        return true;
    }
};

// The bar at the top of a navigation stack (or standing alone): a stack of navigation
// items, the top one's title or title view centred, its left items or a back button on
// the left, its right items on the right. The bar reaches up behind the status bar by
// `statusBarInset` points and is 44 points high below that.
class NavigationBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeight = 44;

    // The look every new bar starts with; the application sets it once at start.
    struct Appearance {
        QColor barTintColor;  // invalid: the translucent light default
        QColor tintColor{0, 122, 255};
        QColor titleColor = Qt::black;
        std::optional<QFont> titleFont;
        QColor titleShadowColor;  // invalid: no shadow
        QPointF titleShadowOffset;
        bool translucent = true;
        std::optional<QImage> backgroundImage;  // set and null: no background at all
        std::optional<QImage> shadowImage;      // set and null: no hairline under the bar
    };
    static Appearance& appearance();

    explicit NavigationBar(QWidget* parent = nullptr);
    ~NavigationBar() override;

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
    std::shared_ptr<NavigationItem> popNavigationItem(bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const;
    // The item under the top one, whose title the back button shows.
    std::shared_ptr<NavigationItem> backItem() const;

    void setDelegate(std::weak_ptr<NavigationBarDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // What the back button does once the delegate agrees; by default it pops the top item.
    // A navigation controller pops its top screen instead.
    void setBackHandler(std::function<void()> handler) { backHandler_ = std::move(handler); }
    // Presses the back button, as a tap does.
    void goBack();

    const Appearance& look() const { return look_; }
    void setBarTintColor(const QColor& color);
    void setTintColor(const QColor& color);
    void setTitleTextAttributes(const QColor& color, const std::optional<QFont>& font,
                                const QColor& shadowColor = {}, QPointF shadowOffset = {});
    bool isTranslucent() const { return look_.translucent; }
    void setTranslucent(bool translucent);
    void setBackgroundImage(const std::optional<QImage>& image);
    void setShadowImage(const std::optional<QImage>& image);

    int statusBarInset() const { return statusBarInset_; }
    void setStatusBarInset(int inset);

    // The back button when one shows, else null (for tests).
    QWidget* backButton() const { return backButton_; }
    // The button of the top item's cancel item (BarButtonItem::setCancelItem) when one
    // shows, else null.
    QWidget* cancelButton() const { return cancelButton_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    void layoutContent();
    QWidget* makeButton(const std::shared_ptr<BarButtonItem>& item);

    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::weak_ptr<NavigationBarDelegate> delegate_;
    std::function<void()> backHandler_;
    Appearance look_;
    int statusBarInset_ = 0;

    QPointer<QWidget> backButton_;
    QPointer<QWidget> cancelButton_;
    std::vector<QPointer<QWidget>> left_;
    std::vector<QPointer<QWidget>> right_;
    QPointer<QWidget> title_;
    QPointer<QWidget> titleView_;
    QMetaObject::Connection itemConnection_;
};

}  // namespace ui
