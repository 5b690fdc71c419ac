/*
 * Builds the wallet's alerts and hands each one back to its caller. Both message forms leave
 * creating and showing to QXUIUtil, while ask creates its alert itself, because it has a delegate,
 * a tag and buttons of its own to pass.
 */
#include "WalletAlerts.h"

#include "QXUIUtil.h"

namespace WalletAlerts {

std::shared_ptr<ui::AlertView> message(const std::string& text,
                                       const std::optional<std::string>& title) {
    return QXUIUtil::showAlertWithTitle(title, text);
}

std::shared_ptr<ui::AlertView> message(const std::string& text, const ui::Speaker& speaker,
                                       const std::optional<std::string>& title) {
    return QXUIUtil::showAlertWithTitle(title, text, speaker);
}

std::shared_ptr<ui::AlertView> ask(const std::string& text, std::int64_t tag,
                                   std::weak_ptr<ui::AlertViewDelegate> delegate,
                                   std::optional<std::string> cancelTitle,
                                   std::vector<std::string> otherTitles, const std::string& title,
                                   const std::optional<ui::Speaker>& speaker) {
    auto alert = ui::AlertView::create(title, text, std::move(delegate), std::move(cancelTitle),
                                       std::move(otherTitles));
    // Tag and speaker are set before show(), so the alert already carries them when it can first
    // appear or start waiting.
    alert->setTag(tag);
    if (speaker) alert->speaksFor(*speaker);
    alert->show();
    return alert;
}

}  // namespace WalletAlerts
