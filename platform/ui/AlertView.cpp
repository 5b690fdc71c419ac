#include "AlertView.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>

#include "Layer.h"
#include "PopupWidgets.h"
#include "View.h"
#include "ViewController.h"

namespace ui {

AlertView::AlertView(std::string title, std::string message,
                     std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
    if (cancelButtonTitle) {
        cancelIndex_ = 0;
        buttons_.push_back(std::move(*cancelButtonTitle));
    }
    for (auto& other : otherButtonTitles) buttons_.push_back(std::move(other));
}

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message,
                                             std::weak_ptr<AlertViewDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles) {
    return std::make_shared<AlertView>(std::move(title), std::move(message), std::move(delegate),
                                       std::move(cancelButtonTitle), std::move(otherButtonTitles));
}

int AlertView::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    return numberOfButtons() - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<std::size_t>(index)];
}

int AlertView::firstOtherButtonIndex() const {
    const int first = cancelIndex_ == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

void AlertView::show() {
    answered_ = false;
    enqueue();
}

void AlertView::pressButtonAtIndex(int index) {
    if (answered_ || !isVisible() || index < 0 || index >= numberOfButtons()) return;
    auto self = shared_from_this();  // the delegate may drop its reference
    // Answered from here on: a screen the click takes away takes the alert along no more.
    answered_ = true;
    if (auto d = delegate_.lock()) d->alertButtonClicked(*this, index);
    dismiss(index, true);
}

int AlertView::defaultButtonIndex() const {
    if (defaultIndex_ && *defaultIndex_ < numberOfButtons()) return *defaultIndex_;
    return firstOtherButtonIndex() >= 0 ? firstOtherButtonIndex() : cancelIndex_;
}

void AlertView::setDefaultButtonIndex(int index) {
    if (index >= 0 && index < numberOfButtons()) defaultIndex_ = index;
}

bool AlertView::pressDefaultButton() {
    const int index = defaultButtonIndex();
    if (index < 0 || !isVisible()) return false;
    pressButtonAtIndex(index);
    return true;
}

bool AlertView::pressCancelButton() {
    if (cancelIndex_ < 0 || !isVisible()) return false;
    pressButtonAtIndex(cancelIndex_);
    return true;
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (answered_) return;
    if (!isVisible()) {
        withdraw();  // still waiting: it never shows
        return;
    }
    dismiss(index, animated);
}

void AlertView::dismiss(int index, bool animated) {
    answered_ = true;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate_.lock()) d->alertWillDismiss(*this, index);
    close(animated, [self, index] {
        if (auto d = self->delegate_.lock()) d->alertDidDismiss(*self, index);
    });
}

std::shared_ptr<ViewController> AlertView::delegateScreen() const {
    return std::dynamic_pointer_cast<ViewController>(delegate_.lock());
}

QWidget* AlertView::build(QWidget* layer) {
    auto* cover = make<QWidget>(nullptr);
    cover->setObjectName(QStringLiteral("alert"));
    cover->resize(layer->size());
    setBackgroundColor(cover, QColor(0, 0, 0, 102));

    const int width = 270;
    auto* box = make<QWidget>(cover);
    box->setObjectName(QStringLiteral("alertBox"));
    Layer* look = Layer::of(box);
    look->setBackground(QColor(248, 248, 248, 245));
    look->setCornerRadius(13);
    look->setMasksToBounds(true);

    int y = 20;
    if (!title_.empty()) {
        QLabel* label = makePopupLabel(box, title_, 17, true);
        label->setObjectName(QStringLiteral("alertTitle"));
        const int h = label->heightForWidth(width - 32);
        label->setGeometry(16, y, width - 32, h);
        y += h + 4;
    }
    if (!message_.empty()) {
        QLabel* label = makePopupLabel(box, message_, 13, false);
        label->setObjectName(QStringLiteral("alertMessage"));
        const int h = label->heightForWidth(width - 32);
        label->setGeometry(16, y, width - 32, h);
        y += h;
    }
    y += 20;

    const int rowHeight = 44;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    auto addButton = [&](int index, const QRect& frame) {
        auto* button = make<PopupButton>(
            box, box, QString::fromStdString(buttons_[static_cast<std::size_t>(index)]),
            index == defaultButtonIndex(), QColor(0, 122, 255));
        button->setGeometry(frame);
        std::weak_ptr<AlertView> weak = self;
        QObject::connect(button, &QAbstractButton::clicked, button, [weak, index] {
            if (auto alert = weak.lock()) alert->pressButtonAtIndex(index);
        });
        auto* line = make<Hairline>(box, box);
        line->setGeometry(frame.x(), frame.y(), frame.width(), 1);
    };
    // Two buttons stand side by side only when both titles fit there whole.
    const auto fitsHalf = [&](int index) {
        QFont f = box->font();
        f.setPixelSize(17);
        f.setBold(index == defaultButtonIndex());
        const QString title = QString::fromStdString(buttons_[static_cast<std::size_t>(index)]);
        return QFontMetrics(f).horizontalAdvance(title) + 12 <= width / 2;
    };
    if (buttons_.size() == 2 && fitsHalf(0) && fitsHalf(1)) {
        // Side by side, in index order: the cancel button on the left.
        addButton(0, QRect(0, y, width / 2, rowHeight));
        addButton(1, QRect(width / 2, y, width - width / 2, rowHeight));
        auto* divider = make<Hairline>(box, box);
        divider->setGeometry(width / 2, y, 1, rowHeight);
        y += rowHeight;
    } else {
        // Stacked: the other buttons in order, the cancel button last.
        for (int i = 0; i < numberOfButtons(); ++i) {
            if (i == cancelIndex_) continue;
            addButton(i, QRect(0, y, width, rowHeight));
            y += rowHeight;
        }
        if (cancelIndex_ >= 0) {
            addButton(cancelIndex_, QRect(0, y, width, rowHeight));
            y += rowHeight;
        }
    }
    box->setGeometry((layer->width() - width) / 2, (layer->height() - y) / 2, width, y);
    setAutoresizingMask(
        box, FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
    return cover;
}

}  // namespace ui
