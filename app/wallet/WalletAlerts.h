#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlertView.h"

// The wallet's alerts: no title unless given, shown at once.
namespace WalletAlerts {

// An input error or plain message: one "OK" button, no delegate. It speaks for `speaker`,
// else for the screen in front (ui::Speaker). Answers the alert, which may wait behind
// another before it shows.
std::shared_ptr<ui::AlertView> message(const std::string& text,
                                       const std::optional<std::string>& title = std::nullopt);
std::shared_ptr<ui::AlertView> message(const std::string& text, const ui::Speaker& speaker,
                                       const std::optional<std::string>& title = std::nullopt);
// An alert that leads somewhere: `tag` tells it apart for `delegate`. It speaks for the
// delegate when that is a screen, else for `speaker`, or the screen in front.
std::shared_ptr<ui::AlertView> ask(const std::string& text, std::int64_t tag,
                                   std::weak_ptr<ui::AlertViewDelegate> delegate,
                                   std::optional<std::string> cancelTitle,
                                   std::vector<std::string> otherTitles,
                                   const std::string& title = {},
                                   const std::optional<ui::Speaker>& speaker = std::nullopt);

}  // namespace WalletAlerts
