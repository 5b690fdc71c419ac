/*
 * Keeps view state that Qt has no place for in dynamic properties on the widget, so the free
 * functions work on a QWidget of any class. Size changes reach the children by two paths that
 * share one calculation: an event filter on the parent while the view is visible, and a recursive
 * walk in setFrame() while it is not. Functions that raise a subview lift the interaction blocker
 * again afterwards. View adds a layout pass that is requested through a flag and a posted event,
 * and that a resize runs directly.
 */
#include "View.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include "Layer.h"

namespace ui {

namespace {

constexpr const char* kHidden = "ui.hidden";
constexpr const char* kTag = "ui.tag";
constexpr const char* kOwned = "ui.owned";
constexpr const char* kAutoresizing = "ui.autoresizing";
constexpr const char* kBlockerName = "ui.interactionBlocker";

// Gives one part its share of the change, or 0 when that part is fixed. The division drops the
// remainder, which ends up in the right or bottom margin: a change of 10 over three flexible parts
// adds 3 to the left margin and 3 to the width, and the right margin takes the other 4.
int autoresizingShare(int delta, bool a, bool b, bool c, bool which) {
    const int parts = int(a) + int(b) + int(c);
    return parts == 0 || !which ? 0 : delta / parts;
}

// Spreads the change over the flexible parts of each axis, as the phone does.
QRect autoresizedFrame(const QRect& frame, unsigned mask, const QSize& old, const QSize& now) {
    QRect result = frame;
    const int dw = now.width() - old.width();
    const bool l = mask & FlexibleLeftMargin, w = mask & FlexibleWidth,
               r = mask & FlexibleRightMargin;
    // QRect::setX() moves the left edge and keeps the right one, so it changes the width too;
    // setWidth() has to come after it. When a parent grows from 320 to 480 and left margin and
    // width are flexible, a child at x 10 with width 100 gets 80 on each: x 90, width 180, and the
    // right margin stays 210.
    result.setX(frame.x() + autoresizingShare(dw, l, w, r, l));
    result.setWidth(frame.width() + autoresizingShare(dw, l, w, r, w));
    const int dh = now.height() - old.height();
    const bool t = mask & FlexibleTopMargin, h = mask & FlexibleHeight,
               b = mask & FlexibleBottomMargin;
    result.setY(frame.y() + autoresizingShare(dh, t, h, b, t));
    result.setHeight(frame.height() + autoresizingShare(dh, t, h, b, h));
    return result;
}

// Applies the autoresizing masks of a parent's children when the parent's size changes,
// the way a phone's views follow their superview.
class AutoresizingFilter : public QObject {
  public:
    static AutoresizingFilter& shared() {
        static AutoresizingFilter* filter = new AutoresizingFilter;  // lives for the process
        return *filter;
    }

    // A filter sees the event before the parent does, so a View's layoutSubviews() runs after this
    // and can still override the frames set here. Returning false lets the event go on to the
    // parent.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize) return false;
        auto* parent = qobject_cast<QWidget*>(watched);
        if (!parent) return false;
        const auto* resize = static_cast<QResizeEvent*>(event);
        const QSize old = resize->oldSize();
        const QSize now = resize->size();
        if (!old.isValid() || old == now) return false;
        for (QObject* object : parent->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child->isWindow()) continue;
            const unsigned mask = autoresizingMask(child);
            if (mask == AutoresizingNone) continue;
            child->setGeometry(autoresizedFrame(child->geometry(), mask, old, now));
        }
        return false;
    }
};

// Swallows touches on a view whose user interaction is off; it covers the view and stays
// on top of its subviews.
class InteractionBlocker : public QWidget {
  public:
    // The blocker is both a child of the view and a filter on it, which is how it learns of
    // resizes and new children. It paints no background, so the view stays visible through it.
    explicit InteractionBlocker(QWidget* parent) : QWidget(parent) {
        setObjectName(kBlockerName);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(parent->rect());
        parent->installEventFilter(this);
        raise();
        show();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        if (event->type() == QEvent::ChildAdded) raise();
        return false;
    }
    // A mouse event that a widget ignores goes on to its parent, which here is the very view that
    // is switched off; accepting it ends it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

// Looks among the direct children only. The cast relies on the name belonging to no other kind of
// widget, and `view` must not be null.
InteractionBlocker* blockerOf(const QWidget* view) {
    for (QObject* child : view->children()) {
        if (child->objectName() == QLatin1String(kBlockerName))
            return static_cast<InteractionBlocker*>(child);
    }
    return nullptr;
}

}  // namespace

void addSubview(QWidget* parent, QWidget* child) {
    if (!parent || !child || parent == child) return;
    if (child->parentWidget() != parent) child->setParent(parent);
    // A mask set while the child had no parent could not install the filter, so it happens here.
    // Installing the same filter twice on one object does not make it run twice.
    if (autoresizingMask(child) != AutoresizingNone)
        parent->installEventFilter(&AutoresizingFilter::shared());
    // setParent() hides a widget, so visibility has to be set again from the stored flag.
    child->setVisible(!isHidden(child));
    child->raise();
    if (InteractionBlocker* blocker = blockerOf(parent)) blocker->raise();
}

void insertSubview(QWidget* parent, QWidget* child, int index) {
    // Adding first puts the child on top, which is already the right place for an index past the
    // end.
    addSubview(parent, child);
    if (!parent || !child) return;
    // children() lists the subviews from back to front.
    std::vector<QWidget*> siblings;
    for (QObject* object : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget && widget != child && !widget->isWindow() &&
            widget->objectName() != QLatin1String(kBlockerName))
            siblings.push_back(widget);
    }
    if (index < 0) index = 0;
    // The index counts the other subviews, without the child and the blocker. With A, B and C
    // present, index 1 puts the child under B: A, child, B, C.
    if (static_cast<std::size_t>(index) < siblings.size())
        child->stackUnder(siblings[static_cast<std::size_t>(index)]);
}

void removeFromSuperview(QWidget* view) {
    if (!view || !view->parentWidget()) return;
    view->hide();
    view->setParent(nullptr);
    // Deletion waits for the event loop, so a view can be removed from within one of its own event
    // handlers.
    if (!view->property(kOwned).toBool()) view->deleteLater();
}

void bringSubviewToFront(QWidget* view) {
    if (!view) return;
    view->raise();
    if (view->parentWidget())
        if (InteractionBlocker* blocker = blockerOf(view->parentWidget())) blocker->raise();
}

void sendSubviewToBack(QWidget* view) {
    if (view) view->lower();
}

void setHidden(QWidget* view, bool hidden) {
    if (!view) return;
    // The wish is stored apart from Qt's visibility, which also changes with re-parenting and with
    // hidden ancestors.
    view->setProperty(kHidden, hidden);
    // A view on no superview (a bar's custom view after its screen left) shows when it is
    // added to one; shown now it would be a window of its own on the desktop, which takes
    // the keys from the application's window.
    if (!hidden && !view->parentWidget()) return;
    view->setVisible(!hidden);
}

bool isHidden(const QWidget* view) {
    return view && view->property(kHidden).toBool();
}

void setTag(QWidget* view, std::int64_t tag) {
    if (view) view->setProperty(kTag, QVariant::fromValue<qint64>(tag));
}

std::int64_t tag(const QWidget* view) {
    return view ? view->property(kTag).toLongLong() : 0;
}

// An untagged view reads as 0, so a search for 0 finds the first view without a tag, often the
// root itself.
QWidget* viewWithTag(QWidget* root, std::int64_t value) {
    if (!root) return nullptr;
    if (tag(root) == value) return root;
    for (QObject* object : root->children()) {
        if (auto* child = qobject_cast<QWidget*>(object)) {
            if (QWidget* found = viewWithTag(child, value)) return found;
        }
    }
    return nullptr;
}

void setBackgroundBrush(QWidget* view, const QBrush& brush) {
    if (!view) return;
    // Once a view has a layer, the background lives there and the palette is left alone;
    // backgroundColor() reads from the same place.
    if (Layer* layer = Layer::existing(view)) {
        layer->setBackground(brush);
        return;
    }
    if (brush.style() == Qt::NoBrush) {
        view->setAutoFillBackground(false);
        view->update();
        return;
    }
    QPalette palette = view->palette();
    palette.setBrush(view->backgroundRole(), brush);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
}

void setBackgroundColor(QWidget* view, const QColor& color) {
    setBackgroundBrush(view, color.isValid() ? QBrush(color) : QBrush());
}

QColor backgroundColor(const QWidget* view) {
    if (!view) return {};
    if (const Layer* layer = Layer::existing(view)) {
        return layer->background().style() == Qt::NoBrush ? QColor() : layer->background().color();
    }
    if (!view->autoFillBackground()) return {};
    return view->palette().brush(view->backgroundRole()).color();
}

void setAlpha(QWidget* view, double value) {
    if (!view) return;
    // A view without a layer already counts as opaque in alpha(), so it needs none for this.
    if (value >= 1.0 && !Layer::existing(view)) return;
    Layer::of(view)->setOpacity(value);
    // Touches then pass to what lies behind, unlike with the blocker, which swallows them. A later
    // call with a higher value clears the attribute again.
    view->setAttribute(Qt::WA_TransparentForMouseEvents, value < 0.01);
}

double alpha(const QWidget* view) {
    const Layer* layer = Layer::existing(view);
    return layer ? layer->opacity() : 1.0;
}

void setUserInteractionEnabled(QWidget* view, bool enabled) {
    if (!view) return;
    InteractionBlocker* blocker = blockerOf(view);
    // Both branches check for an existing blocker, so repeated calls change nothing and a view has
    // at most one.
    if (enabled && blocker) {
        view->removeEventFilter(blocker);
        delete blocker;
    } else if (!enabled && !blocker) {
        new InteractionBlocker(view);  // owned by `view`
    }
}

bool isUserInteractionEnabled(const QWidget* view) {
    return view && !blockerOf(view);
}

void setAutoresizingMask(QWidget* view, unsigned mask) {
    if (!view) return;
    view->setProperty(kAutoresizing, mask);
    if (mask != AutoresizingNone && view->parentWidget())
        view->parentWidget()->installEventFilter(&AutoresizingFilter::shared());
}

void setFrame(QWidget* view, const QRect& frame) {
    if (!view) return;
    const QSize old = view->size();
    view->setGeometry(frame);
    // The size is read back because a widget's minimum and maximum size can limit what
    // setGeometry() gives it.
    const QSize now = view->size();
    // A widget that is not shown gets its resize event only when it is, and then without
    // the size it had: its children follow here, at once, down the tree.
    if (view->isVisible() || old == now) return;
    for (QObject* object : view->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow()) continue;
        const unsigned mask = autoresizingMask(child);
        if (mask != AutoresizingNone)
            setFrame(child, autoresizedFrame(child->geometry(), mask, old, now));
    }
}

unsigned autoresizingMask(const QWidget* view) {
    return view ? view->property(kAutoresizing).toUInt() : 0;
}

QRect convertRect(const QRect& rect, const QWidget* from, const QWidget* to) {
    return QRect(convertPoint(rect.topLeft(), from, to), rect.size());
}

// Goes through global coordinates, so neither widget has to contain the other. If either is null,
// the point comes back unchanged.
QPoint convertPoint(const QPoint& point, const QWidget* from, const QWidget* to) {
    if (!from || !to) return point;
    return to->mapFromGlobal(from->mapToGlobal(point));
}

bool isDescendant(const QWidget* view, const QWidget* ancestor) {
    for (const QWidget* w = view; w; w = w->parentWidget()) {
        if (w == ancestor) return true;
    }
    return false;
}

View::View(QWidget* parent) : QWidget(parent) {}

// The flag merges requests: five calls before the event arrives post one event and cause one
// layout.
void View::setNeedsLayout() {
    if (layoutPending_) return;
    layoutPending_ = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void View::layoutIfNeeded() {
    if (!layoutPending_) return;
    // Cleared before the call, so that layoutSubviews() can itself ask for another pass.
    layoutPending_ = false;
    layoutSubviews();
}

QSize View::sizeThatFits(const QSize&) const {
    return size();
}

void View::draw(QPainter&, const QRect&) {}

void View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // This pass also serves a request still waiting; its posted event then finds the flag cleared
    // and does nothing.
    layoutPending_ = false;
    layoutSubviews();
}

void View::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    draw(painter, event->rect());
}

bool View::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutIfNeeded();
        return true;
    }
    return QWidget::event(event);
}

}  // namespace ui
