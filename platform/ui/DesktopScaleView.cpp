#include "DesktopScaleView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <cmath>

namespace ui {

namespace {

// Draws the screen at its own size first and only then smaller: the views' layers clip to
// where they would lie at full size, so drawing them straight through the smaller painter
// cut parts of them away.
class FullSizeScreenProxy : public QGraphicsProxyWidget {
  public:
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override {
        QWidget* screen = widget();
        if (!screen || !screen->isVisible()) return;
        const QRect exposed = option->exposedRect.toAlignedRect() & screen->rect();
        if (exposed.isEmpty()) return;
        QImage image(exposed.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        screen->render(&image, QPoint(), QRegion(exposed));
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(exposed.topLeft(), image);
    }
};

}  // namespace

DesktopScaleView::DesktopScaleView(QWidget* screen, double scale) : screen_(screen), scale_(scale) {
    setObjectName(QStringLiteral("desktopScaleView"));
    setWindowTitle(screen->windowTitle());
    auto* scene = new QGraphicsScene(this);  // owned by this view
    setScene(scene);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundBrush(Qt::black);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                   QPainter::SmoothPixmapTransform);
    // A change drawn at a fraction of its size has no whole-pixel edges: the part redrawn
    // would leave slivers of the old one, so every change redraws the whole screen.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // Closing this window ends the program; the screen inside it is no window of its own.
    screen_->setAttribute(Qt::WA_QuitOnClose, false);
    proxy_ = new FullSizeScreenProxy;  // owned by the scene
    proxy_->setWidget(screen);
    scene->addItem(proxy_);
    proxy_->setScale(scale_);
    // The keys go to the screen from the start, and a click on a part of it that takes no
    // focus leaves them there, as on a window of its own.
    scene->setStickyFocus(true);
    proxy_->setFocus(Qt::ActiveWindowFocusReason);
    screen_->installEventFilter(this);
    fitToScreen();
}

DesktopScaleView::~DesktopScaleView() {
    screen_->removeEventFilter(this);
    // The screen belongs to the caller: the scene would delete it with the proxy.
    proxy_->setWidget(nullptr);
}

bool DesktopScaleView::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Tab follows the screen's own order of what a person could tap, not the
            // scene's chain of focusable items.
            QWidget* receiver = screen_->focusWidget() ? screen_->focusWidget() : screen_;
            QKeyEvent forwarded(key->type(), key->key(), key->modifiers(), key->text(),
                                key->isAutoRepeat(), static_cast<quint16>(key->count()));
            QCoreApplication::sendEvent(receiver, &forwarded);
            return true;
        }
    }
    return QGraphicsView::event(event);
}

bool DesktopScaleView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == screen_ && event->type() == QEvent::Resize) fitToScreen();
    return QGraphicsView::eventFilter(watched, event);
}

void DesktopScaleView::fitToScreen() {
    const QSize size(static_cast<int>(std::floor(screen_->width() * scale_)),
                     static_cast<int>(std::floor(screen_->height() * scale_)));
    setSceneRect(0, 0, size.width(), size.height());
    setFixedSize(size);
}

}  // namespace ui
