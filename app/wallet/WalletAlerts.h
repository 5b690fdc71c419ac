#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlertView.h"

// The wallet's alerts: no title unless given, shown at once.
namespace WalletAlerts {

// An input error or plain message: one "OK" button, no delegate. Answers the alert, which
// may wait behind another before it shows.
std::shared_ptr<ui::AlertView> message(const std::string& text,
                                       const std::optional<std::string>& title = std::nullopt);
// An alert that leads somewhere: `tag` tells it apart for `delegate`.
std::shared_ptr<ui::AlertView> ask(const std::string& text, std::int64_t tag,
                                   std::weak_ptr<ui::AlertViewDelegate> delegate,
                                   std::optional<std::string> cancelTitle,
                                   std::vector<std::string> otherTitles,
                                   const std::string& title = {});

}  // namespace WalletAlerts
