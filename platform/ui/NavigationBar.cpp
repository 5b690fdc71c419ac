#include "NavigationBar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "BarButtonItem.h"
#include "Layer.h"
#include "NavigationItem.h"
#include "View.h"

namespace ui {

namespace {

QFont defaultTitleFont() {
    QFont font;
    font.setPixelSize(17);
    font.setBold(true);
    return font;
}

QFont itemFont(bool bold) {
    QFont font;
    font.setPixelSize(17);
    font.setBold(bold);
    return font;
}

// A bar button: a title in the tint colour (or the item's own), an image, or a back
// chevron with a title. Dimmed while pressed or disabled.
class BarItemButton : public QAbstractButton {
  public:
    BarItemButton(QWidget* parent, bool back) : QAbstractButton(parent), back_(back) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

    QColor color;
    QFont font;
    Image image;

    QSize sizeHint() const override {
        if (!image.isNull())
            return QSize(std::max(image.size().width() + 12, 30), NavigationBar::kHeight);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text());
        return QSize(textWidth + (back_ ? 26 : 12), NavigationBar::kHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = color;
        if (isDown() || !isEnabled()) ink.setAlphaF(ink.alphaF() * 0.3);
        painter.setPen(ink);
        painter.setFont(font);
        QRect area = rect().adjusted(6, 0, -6, 0);
        if (back_) {
            QPainterPath chevron;
            const double cy = height() / 2.0;
            chevron.moveTo(area.left() + 10, cy - 10);
            chevron.lineTo(area.left() + 1, cy);
            chevron.lineTo(area.left() + 10, cy + 10);
            painter.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(chevron);
            painter.setPen(ink);
            area.setLeft(area.left() + 16);
        }
        if (!image.isNull()) {
            const QSize size = image.size();
            const QPoint at(area.center().x() - size.width() / 2 + 1,
                            height() / 2 - size.height() / 2);
            painter.setOpacity(ink.alphaF());
            image.draw(painter, QRectF(at, size));
            return;
        }
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, text());
    }

  private:
    bool back_;
};

}  // namespace

NavigationBar::Appearance& NavigationBar::appearance() {
    static Appearance shared;
    return shared;
}

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent), look_(appearance()) {
    setObjectName(QStringLiteral("navigationBar"));
}

NavigationBar::~NavigationBar() {
    // Views that items keep go back to their items.
    if (titleView_) titleView_->setParent(nullptr);
    for (const auto& item : items_) {
        for (const auto* list : {&item->leftBarButtonItems(), &item->rightBarButtonItems()}) {
            for (const auto& button : *list) {
                if (button && button->customView() && button->customView()->parentWidget())
                    button->customView()->setParent(nullptr);
            }
        }
    }
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    items_ = std::move(items);
    rebuild();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool) {
    if (!item) return;
    items_.push_back(std::move(item));
    rebuild();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool) {
    if (items_.empty()) return nullptr;
    auto popped = items_.back();
    items_.pop_back();
    rebuild();
    return popped;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const {
    return items_.empty() ? nullptr : items_.back();
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void NavigationBar::goBack() {
    auto top = topItem();
    if (!top || !backItem()) return;
    if (auto delegate = delegate_.lock()) {
        if (!delegate->shouldPopItem(*this, *top)) return;
    }
    if (backHandler_)
        backHandler_();
    else
        popNavigationItem(true);
}

void NavigationBar::setBarTintColor(const QColor& color) {
    look_.barTintColor = color;
    update();
}

void NavigationBar::setTintColor(const QColor& color) {
    look_.tintColor = color;
    rebuild();
}

void NavigationBar::setTitleTextAttributes(const QColor& color, const std::optional<QFont>& font,
                                           const QColor& shadowColor, QPointF shadowOffset) {
    look_.titleColor = color;
    look_.titleFont = font;
    look_.titleShadowColor = shadowColor;
    look_.titleShadowOffset = shadowOffset;
    rebuild();
}

void NavigationBar::setTranslucent(bool translucent) {
    look_.translucent = translucent;
    update();
}

void NavigationBar::setBackgroundImage(const std::optional<QImage>& image) {
    look_.backgroundImage = image;
    update();
}

void NavigationBar::setShadowImage(const std::optional<QImage>& image) {
    look_.shadowImage = image;
    update();
}

void NavigationBar::setStatusBarInset(int inset) {
    statusBarInset_ = inset;
    layoutContent();
    update();
}

QWidget* NavigationBar::makeButton(const std::shared_ptr<BarButtonItem>& item) {
    if (QWidget* custom = item->customView()) {
        addSubview(this, custom);
        return custom;
    }
    auto* button = make<BarItemButton>(this, this, false);
    button->setText(QString::fromStdString(item->title()));
    button->setObjectName(QString::fromStdString(item->title()));
    const bool done = item->style() == BarButtonItem::Style::Done;
    button->font = item->titleFont() ? *item->titleFont() : itemFont(done);
    QColor tint = item->tintColor().isValid() ? item->tintColor() : look_.tintColor;
    button->color = item->titleColor().isValid() ? item->titleColor() : tint;
    if (!item->image().isNull()) {
        button->image = item->image().renderingMode() == ImageRenderingMode::AlwaysOriginal
                            ? item->image()
                            : item->image().tinted(tint);
    }
    button->setEnabled(item->isEnabled());
    std::weak_ptr<BarButtonItem> weak = item;
    connect(button, &QAbstractButton::clicked, this, [weak] {
        if (auto strong = weak.lock()) strong->trigger();
    });
    return button;
}

void NavigationBar::rebuild() {
    if (itemConnection_) disconnect(itemConnection_);
    auto detach = [](QPointer<QWidget>& widget, bool ours) {
        if (!widget) return;
        widget->hide();
        if (ours)
            widget->deleteLater();
        else
            widget->setParent(nullptr);
        widget = nullptr;
    };
    auto detachAll = [&](std::vector<QPointer<QWidget>>& widgets) {
        for (auto& widget : widgets)
            detach(widget, widget && !widget->property("ui.owned").toBool());
        widgets.clear();
    };
    detach(backButton_, true);
    detachAll(left_);
    detachAll(right_);
    detach(title_, true);
    detach(titleView_, false);

    auto top = topItem();
    if (!top) {
        update();
        return;
    }
    itemConnection_ = connect(top.get(), &NavigationItem::changed, this, &NavigationBar::rebuild,
                              Qt::QueuedConnection);

    auto back = backItem();
    const bool showBack =
        back && !top->hidesBackButton() &&
        (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
    if (showBack) {
        auto* button = make<BarItemButton>(this, this, true);
        std::string text =
            back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
        if (text.empty() && !back->backBarButtonItem()) text = "Tilbake";
        button->setText(QString::fromStdString(text));
        button->setObjectName(QStringLiteral("backButton"));
        button->font = itemFont(false);
        button->color = look_.tintColor;
        connect(button, &QAbstractButton::clicked, this, &NavigationBar::goBack);
        backButton_ = button;
    }
    cancelButton_ = nullptr;
    const auto place = [this](const std::shared_ptr<BarButtonItem>& item,
                              std::vector<QPointer<QWidget>>& side) {
        QWidget* button = makeButton(item);
        side.emplace_back(button);
        if (item->isCancelItem() && !item->customView() && !cancelButton_) cancelButton_ = button;
    };
    for (const auto& item : top->leftBarButtonItems()) {
        if (item) place(item, left_);
    }
    for (const auto& item : top->rightBarButtonItems()) {
        if (item) place(item, right_);
    }
    if (QWidget* view = top->titleView()) {
        addSubview(this, view);
        titleView_ = view;
    } else {
        auto* label = make<QLabel>(this, QString::fromStdString(top->title()));
        label->setObjectName(QStringLiteral("navigationTitle"));
        label->setFont(look_.titleFont ? *look_.titleFont : defaultTitleFont());
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, look_.titleColor);
        label->setPalette(palette);
        label->setAlignment(Qt::AlignCenter);
        if (look_.titleShadowColor.isValid()) {
            Layer* layer = Layer::of(label);
            layer->setShadowColor(look_.titleShadowColor);
            layer->setShadowOpacity(1);
            layer->setShadowOffset(look_.titleShadowOffset);
            layer->setShadowRadius(0);
        }
        title_ = label;
    }
    layoutContent();
    update();
}

void NavigationBar::resizeEvent(QResizeEvent*) {
    layoutContent();
}

void NavigationBar::layoutContent() {
    const int top = statusBarInset_;
    int left = 0;
    auto place = [&](QWidget* widget, int x) {
        const QSize hint = widget->sizeHint().isValid() ? widget->sizeHint() : widget->size();
        const int w = std::min(hint.width() > 0 ? hint.width() : widget->width(), width() / 2);
        const int h = std::min(hint.height() > 0 ? hint.height() : widget->height(), kHeight);
        widget->setGeometry(x, top + (kHeight - h) / 2, w, h);
        return w;
    };
    left = 4;
    if (backButton_) left += place(backButton_, left);
    for (auto& widget : left_) {
        if (widget) left += place(widget, left);
    }
    int right = width() - 4;
    for (auto& widget : right_) {
        if (!widget) continue;
        const QSize hint = widget->sizeHint().isValid() ? widget->sizeHint() : widget->size();
        const int w = std::min(hint.width() > 0 ? hint.width() : widget->width(), width() / 2);
        right -= w;
        place(widget, right);
    }
    QWidget* centre = titleView_ ? titleView_.data() : title_.data();
    if (!centre) return;
    const int room = std::max(0, right - left);
    int w =
        titleView_
            ? std::min(titleView_->width(), room)
            : QFontMetrics(centre->font()).horizontalAdvance(static_cast<QLabel*>(centre)->text()) +
                  8;
    w = std::min(w, room);
    int x = (width() - w) / 2;
    x = std::clamp(x, left, std::max(left, right - w));
    const int h = titleView_ ? std::min(titleView_->height(), kHeight) : kHeight;
    centre->setGeometry(x, top + (kHeight - h) / 2, w, h);
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    if (!look_.translucent) {
        // An opaque bar lets nothing behind it show through a clear or empty background:
        // its tint fills it, else the light default.
        QColor base = look_.barTintColor.isValid() && look_.barTintColor.alpha() > 0
                          ? look_.barTintColor
                          : QColor(248, 248, 248);
        base.setAlpha(255);
        painter.fillRect(area, base);
    }
    if (look_.backgroundImage) {
        if (!look_.backgroundImage->isNull()) painter.drawImage(area, *look_.backgroundImage);
    } else {
        QColor fill = look_.barTintColor.isValid() ? look_.barTintColor : QColor(248, 248, 248);
        if (look_.translucent) fill.setAlphaF(fill.alphaF() * 0.92);
        painter.fillRect(area, fill);
    }
    if (look_.shadowImage) {
        if (!look_.shadowImage->isNull())
            painter.drawImage(QRect(0, area.bottom(), area.width(), look_.shadowImage->height()),
                              *look_.shadowImage);
    } else if (!look_.backgroundImage || !look_.backgroundImage->isNull()) {
        painter.fillRect(QRect(0, area.bottom(), area.width(), 1), QColor(0, 0, 0, 60));
    }
}

}  // namespace ui
