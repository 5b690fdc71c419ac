#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "IdentificationBaseVC.h"

namespace ui {
class BarButtonItem;
}

// What the screens of the identification service's requests share: a web page's
// (IdentificationWebVC) and another app's (IdentificationAppToAppVC). The bar's cancel asks
// the service to cancel, and only a cancel the service confirms shows as cancelled; a
// blocked PIN leads to self-service; a push over the screen cancels the request. All of it
// keeps the rule of AnswerOnItsWay: no cancel is offered, and a push does not end the
// request, while an answer is on its way.
class IdentificationServiceVC : public IdentificationBaseVC, public QXSDaruIdentityRequestCallback {
  public:
    // A blocked PIN leads to self-service; any other refusal is the screen's failure.
    void daruIdentityRequestRefused(std::int32_t errorCode,
                                    const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading) override;

    // The service refused the approval or the cancel as answered before, and says how: the
    // caller gets what the service holds for it (the approval's answer, or the cancel's
    // address), as a success or a cancel would hand it, and the person is told so.
    void daruIdentityRequestAnswered(const AnsweredRequest& answered) override;

    // The request is cancelled with the service, which tells its page or app.
    void endForNewRequest(const std::string& newPayload, AnswerOnItsWay::Then then) override;

  protected:
    // The bar's cancel, which is disabled while an answer is on its way.
    void setCancelItem(const std::shared_ptr<ui::BarButtonItem>& item);
    // The bar's cancel pressed: the service is asked to cancel, unless an answer is on its
    // way (the item is disabled then, and a press that still comes does nothing).
    void cancelWithService();
    // The request is cancelled with the service as the bar's cancel does; the result that
    // follows leads on to the blocked person's road.
    void cancelForBlockedPin() override;
    // The service's failure `message` (with `errorCode`) is said; when it confirms the cancel
    // the person asked for, the result says cancelled, and true. After an approval whose
    // answer was lost, the service's refusal of the request tried again, or of its cancel,
    // says that the outcome is not known, and closes the flow: true too. A cancel the
    // service refuses otherwise is told in its words, and closes the flow as well.
    bool showFailureOrCancel(const std::optional<std::string>& message, std::int32_t errorCode);

    std::shared_ptr<QXSDaruIdentityRequestCallback> callbackSelf() {
        return std::dynamic_pointer_cast<QXSDaruIdentityRequestCallback>(shared_from_this());
    }

  private:
    // The bar's cancel has asked the service to cancel.
    bool cancelling_ = false;
};
