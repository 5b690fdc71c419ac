#include "ActionSheet.h"

#include <QMouseEvent>

#include "Layer.h"
#include "PopupWidgets.h"
#include "View.h"
#include "ViewController.h"

namespace ui {

namespace {

// The dimmed cover behind the sheet: a tap on it cancels.
class SheetCover : public QWidget {
  public:
    std::function<void()> tapped;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (tapped) tapped();
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

}  // namespace

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(std::move(delegate)) {
    if (destructiveButtonTitle) {
        destructiveIndex_ = 0;
        buttons_.push_back(std::move(*destructiveButtonTitle));
    }
    if (!otherButtonTitles.empty()) firstOther_ = static_cast<int>(buttons_.size());
    for (auto& other : otherButtonTitles) buttons_.push_back(std::move(other));
    if (cancelButtonTitle) {
        cancelIndex_ = static_cast<int>(buttons_.size());
        buttons_.push_back(std::move(*cancelButtonTitle));
    }
}

std::shared_ptr<ActionSheet> ActionSheet::create(std::string title,
                                                 std::weak_ptr<ActionSheetDelegate> delegate,
                                                 std::optional<std::string> cancelButtonTitle,
                                                 std::optional<std::string> destructiveButtonTitle,
                                                 std::vector<std::string> otherButtonTitles) {
    return std::make_shared<ActionSheet>(
        std::move(title), std::move(delegate), std::move(cancelButtonTitle),
        std::move(destructiveButtonTitle), std::move(otherButtonTitles));
}

std::shared_ptr<ViewController> ActionSheet::delegateScreen() const {
    return std::dynamic_pointer_cast<ViewController>(delegate_.lock());
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<std::size_t>(index)];
}

int ActionSheet::firstOtherButtonIndex() const {
    return firstOther_;
}

void ActionSheet::showInView(QWidget*) {
    answered_ = false;
    enqueue();
}

void ActionSheet::pressButtonAtIndex(int index) {
    if (answered_ || !isVisible() || index < 0 || index >= numberOfButtons()) return;
    auto self = shared_from_this();  // the delegate may drop its reference
    // Answered from here on: a screen the click takes away takes the sheet along no more.
    answered_ = true;
    if (auto d = delegate_.lock()) d->actionSheetButtonClicked(*this, index);
    dismiss(index, true);
}

bool ActionSheet::pressCancelButton() {
    if (cancelIndex_ < 0 || !isVisible()) return false;
    pressButtonAtIndex(cancelIndex_);
    return true;
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
    if (answered_) return;
    if (!isVisible()) {
        withdraw();
        return;
    }
    dismiss(index, animated);
}

void ActionSheet::dismiss(int index, bool animated) {
    answered_ = true;
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (auto d = delegate_.lock()) d->actionSheetWillDismiss(*this, index);
    close(animated, [self, index] {
        if (auto d = self->delegate_.lock()) d->actionSheetDidDismiss(*self, index);
    });
}

QWidget* ActionSheet::build(QWidget* layer) {
    auto* cover = make<SheetCover>(nullptr);
    cover->setObjectName(QStringLiteral("actionSheet"));
    cover->resize(layer->size());
    setBackgroundColor(cover, QColor(0, 0, 0, 102));
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    std::weak_ptr<ActionSheet> weak = self;
    cover->tapped = [weak] {
        if (auto sheet = weak.lock(); sheet && sheet->cancelIndex_ >= 0)
            sheet->pressButtonAtIndex(sheet->cancelIndex_);
    };

    const int margin = 8;
    const int width = std::min(layer->width(), 414) - 2 * margin;
    const int rowHeight = 57;
    auto box = [&](const char* name) {
        auto* panel = make<QWidget>(cover);
        panel->setObjectName(QString::fromLatin1(name));
        Layer* look = Layer::of(panel);
        look->setBackground(QColor(248, 248, 248, 245));
        look->setCornerRadius(13);
        look->setMasksToBounds(true);
        return panel;
    };
    auto addButton = [&](QWidget* panel, int index, int y) {
        const QColor color = index == destructiveIndex_ ? QColor(255, 59, 48) : QColor(0, 122, 255);
        auto* button = make<PopupButton>(
            panel, panel, QString::fromStdString(buttons_[static_cast<std::size_t>(index)]),
            index == cancelIndex_, color);
        button->setGeometry(0, y, width, rowHeight);
        QObject::connect(button, &QAbstractButton::clicked, button, [weak, index] {
            if (auto sheet = weak.lock()) sheet->pressButtonAtIndex(index);
        });
        if (y > 0) make<Hairline>(panel, panel)->setGeometry(0, y, width, 1);
    };

    QWidget* choices = box("sheetChoices");
    int y = 0;
    if (!title_.empty()) {
        QLabel* label = makePopupLabel(choices, title_, 13, true);
        label->setObjectName(QStringLiteral("sheetTitle"));
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, QColor(143, 143, 143));
        label->setPalette(p);
        const int h = label->heightForWidth(width - 32) + 28;
        label->setGeometry(16, 0, width - 32, h);
        y = h;
    }
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i == cancelIndex_) continue;
        addButton(choices, i, y);
        y += rowHeight;
    }
    int bottom = layer->height() - margin;
    if (cancelIndex_ >= 0) {
        QWidget* cancel = box("sheetCancel");
        addButton(cancel, cancelIndex_, 0);
        cancel->setGeometry(margin + (layer->width() - 2 * margin - width) / 2, bottom - rowHeight,
                            width, rowHeight);
        setAutoresizingMask(cancel, FlexibleTopMargin | FlexibleLeftMargin | FlexibleRightMargin);
        bottom -= rowHeight + margin;
    }
    choices->setGeometry(margin + (layer->width() - 2 * margin - width) / 2, bottom - y, width, y);
    setAutoresizingMask(choices, FlexibleTopMargin | FlexibleLeftMargin | FlexibleRightMargin);
    if (y == 0) setHidden(choices, true);
    return cover;
}

}  // namespace ui
