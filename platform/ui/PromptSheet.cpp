#include "PromptSheet.h"

#include <QLabel>

#include "Layer.h"
#include "PopupWidgets.h"
#include "View.h"

namespace ui {

PromptSheet::PromptSheet(std::string title, std::string message, std::vector<std::string> buttons,
                         std::function<void(int)> answered, std::optional<int> cancelIndex,
                         std::optional<int> defaultIndex)
    : title_(std::move(title)),
      message_(std::move(message)),
      buttons_(std::move(buttons)),
      answered_(std::move(answered)),
      cancelIndex_(cancelIndex),
      defaultIndex_(defaultIndex) {
    if (defaultIndex_ &&
        (*defaultIndex_ < 0 || *defaultIndex_ >= static_cast<int>(buttons_.size())))
        defaultIndex_.reset();
}

std::shared_ptr<PromptSheet> PromptSheet::show(std::string title, std::string message,
                                               std::vector<std::string> buttons,
                                               std::function<void(int)> answered,
                                               std::optional<int> cancelIndex,
                                               std::optional<int> defaultIndex) {
    auto sheet =
        std::make_shared<PromptSheet>(std::move(title), std::move(message), std::move(buttons),
                                      std::move(answered), cancelIndex, defaultIndex);
    sheet->enqueue();
    return sheet;
}

bool PromptSheet::pressDefaultButton() {
    if (!defaultIndex_ || !isVisible()) return false;
    press(*defaultIndex_);
    return true;
}

bool PromptSheet::pressCancelButton() {
    if (!cancelIndex_ || *cancelIndex_ < 0 || *cancelIndex_ >= static_cast<int>(buttons_.size()))
        return false;
    press(*cancelIndex_);
    return true;
}

void PromptSheet::press(int index) {
    if (done_ || !isVisible() || index < 0 || index >= static_cast<int>(buttons_.size())) return;
    done_ = true;
    auto self = std::static_pointer_cast<PromptSheet>(shared_from_this());
    close(true, [self, index] {
        if (self->answered_) self->answered_(index);
    });
}

bool PromptSheet::dismissUnanswered() {
    if (done_) return false;
    done_ = true;
    if (isVisible())
        close(false, nullptr);
    else
        withdraw();
    return true;
}

QWidget* PromptSheet::build(QWidget* layer) {
    auto* cover = make<QWidget>(nullptr);
    cover->setObjectName(QStringLiteral("prompt"));
    cover->resize(layer->size());
    setBackgroundColor(cover, QColor(0, 0, 0, 102));
    const int width = 270;
    auto* box = make<QWidget>(cover);
    box->setObjectName(QStringLiteral("promptBox"));
    Layer* look = Layer::of(box);
    look->setBackground(QColor(248, 248, 248, 245));
    look->setCornerRadius(13);
    look->setMasksToBounds(true);
    int y = 20;
    QLabel* title = makePopupLabel(box, title_, 17, true);
    const int th = title->heightForWidth(width - 32);
    title->setGeometry(16, y, width - 32, th);
    y += th + 4;
    if (!message_.empty()) {
        QLabel* message = makePopupLabel(box, message_, 13, false);
        const int mh = message->heightForWidth(width - 32);
        message->setGeometry(16, y, width - 32, mh);
        y += mh;
    }
    y += 20;
    std::weak_ptr<PromptSheet> weak = std::static_pointer_cast<PromptSheet>(shared_from_this());
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const bool bold =
            defaultIndex_ ? static_cast<int>(i) == *defaultIndex_ : i + 1 == buttons_.size();
        auto* button = make<PopupButton>(box, box, QString::fromStdString(buttons_[i]), bold,
                                         QColor(0, 122, 255));
        button->setGeometry(0, y, width, 44);
        make<Hairline>(box, box)->setGeometry(0, y, width, 1);
        const int index = static_cast<int>(i);
        QObject::connect(button, &QAbstractButton::clicked, button, [weak, index] {
            if (auto sheet = weak.lock()) sheet->press(index);
        });
        y += 44;
    }
    box->setGeometry((layer->width() - width) / 2, (layer->height() - y) / 2, width, y);
    setAutoresizingMask(
        box, FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
    return cover;
}

}  // namespace ui
