#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>

class QPainter;

// Views are Qt widgets placed by frame in points. These helpers give widgets the few view
// habits the screens rely on and Qt words differently: tags, a hidden flag that survives
// re-parenting, removal that releases a view nobody keeps, background colours, alpha,
// autoresizing and a switch for user interaction.
namespace ui {

// Creates a widget owned by `parent` through Qt's parent-child ownership (none: the caller
// keeps it in an OwnedView or adds it to a parent). The one place the layer makes widgets.
template <class W, class... Args>
W* make(QWidget* parent, Args&&... args) {
    W* widget = new W(std::forward<Args>(args)...);
    if (parent) {
        widget->setParent(parent);
        // Shown unless the view hid itself while it was made.
        widget->setVisible(!widget->property("ui.hidden").toBool());
    }
    return widget;
}

// The same with an object name (the outlet name a nib or scene gives it) and a frame.
template <class W, class... Args>
W* makeNamed(QWidget* parent, const char* objectName, const QRect& frame, Args&&... args) {
    W* widget = make<W>(parent, std::forward<Args>(args)...);
    widget->setObjectName(QString::fromUtf8(objectName));
    widget->setGeometry(frame);
    return widget;
}

// Adds `child` on top of `parent`'s subviews, keeping its own hidden flag.
void addSubview(QWidget* parent, QWidget* child);
// Adds `child` at `index` of `parent`'s subviews, 0 being the backmost.
void insertSubview(QWidget* parent, QWidget* child, int index);
// Takes the view out of its parent. A view that no OwnedView keeps is released.
void removeFromSuperview(QWidget* view);
void bringSubviewToFront(QWidget* view);
void sendSubviewToBack(QWidget* view);

void setHidden(QWidget* view, bool hidden);
bool isHidden(const QWidget* view);

// An integer the screens tell views apart by; 0 when none was set.
void setTag(QWidget* view, std::int64_t tag);
std::int64_t tag(const QWidget* view);
// The view itself or the first descendant (depth first) with the tag; null when none.
QWidget* viewWithTag(QWidget* root, std::int64_t tag);

// The background colour; an invalid colour (the default) is transparent.
void setBackgroundColor(QWidget* view, const QColor& color);
// A brush, for pattern images and gradients.
void setBackgroundBrush(QWidget* view, const QBrush& brush);
QColor backgroundColor(const QWidget* view);

// The view's opacity, 0 to 1. Below 0.01 the view also stops taking touches.
void setAlpha(QWidget* view, double alpha);
double alpha(const QWidget* view);

// Off: touches on the view and its subviews are swallowed; nothing behind receives them.
void setUserInteractionEnabled(QWidget* view, bool enabled);
bool isUserInteractionEnabled(const QWidget* view);

// How a view follows its parent's size changes.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};
void setAutoresizingMask(QWidget* view, unsigned mask);
unsigned autoresizingMask(const QWidget* view);
// Gives `view` the frame with its children following their masks, also while it is not
// shown (Qt tells a hidden widget of its new size only when it shows, without the old one).
// Containers place their screens' views with it.
void setFrame(QWidget* view, const QRect& frame);

// `rect` in `from`'s coordinates converted to `to`'s (both in the same window).
QRect convertRect(const QRect& rect, const QWidget* from, const QWidget* to);
QPoint convertPoint(const QPoint& point, const QWidget* from, const QWidget* to);

// Whether `view` is `ancestor` or lies inside it.
bool isDescendant(const QWidget* view, const QWidget* ancestor);

// A custom view: subclasses lay out their subviews in layoutSubviews(), which runs after
// every size change, after setNeedsLayout() on the next turn of the event loop, or at once
// through layoutIfNeeded(); and draw themselves in draw().
class View : public QWidget {
    Q_OBJECT

  public:
    explicit View(QWidget* parent = nullptr);

    void setNeedsLayout();
    void layoutIfNeeded();
    void setNeedsDisplay() { update(); }

    // The size that fits best within `size`; the current size by default.
    virtual QSize sizeThatFits(const QSize& size) const;

  protected:
    virtual void layoutSubviews() {}
    // Draws the view's own content over its background; nothing by default.
    virtual void draw(QPainter& painter, const QRect& dirty);

    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    bool layoutPending_ = false;
};

// Keeps a view alive while it is out of any parent. While the view sits in a parent the
// parent owns it, as Qt does; when the handle goes away with the view parentless, the
// view goes too. Not copyable.
template <class W>
class OwnedView {
  public:
    OwnedView() = default;
    explicit OwnedView(W* view) { reset(view); }
    ~OwnedView() { release(); }
    OwnedView(const OwnedView&) = delete;
    OwnedView& operator=(const OwnedView&) = delete;
    OwnedView(OwnedView&& other) noexcept : view_(other.view_) { other.view_ = nullptr; }
    OwnedView& operator=(OwnedView&& other) noexcept {
        if (this != &other) {
            release();
            view_ = other.view_;
            other.view_ = nullptr;
        }
        return *this;
    }

    void reset(W* view = nullptr) {
        release();
        view_ = view;
        if (view_) view_->setProperty("ui.owned", true);
    }
    W* get() const { return view_.data(); }
    W* operator->() const { return view_.data(); }
    explicit operator bool() const { return !view_.isNull(); }

  private:
    void release() {
        if (!view_) return;
        W* view = view_.data();
        view_ = nullptr;
        view->setProperty("ui.owned", QVariant());
        if (!view->parentWidget()) delete view;
    }

    QPointer<W> view_;
};

}  // namespace ui
