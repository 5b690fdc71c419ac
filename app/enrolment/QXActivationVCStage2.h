#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "QXActivationViewController.h"

// The second screen of the code-built enrolment ("Aktivering del 2 av 2"): the code from
// the text and, where the service lets the person choose one, the PIN twice. It follows
// the enrolment through the secure manager's states while it is shown, and leaves once the
// enrolment has ended: dismissed when presented, to the home screen in multi-user mode,
// otherwise off its navigation stack (or the presented stack closed).
class QXActivationVCStage2 : public QXActivationViewController {
  public:
    // `merchantId` is the skin's own; the skin's merchant is the one reported.
    static std::shared_ptr<QXActivationVCStage2> initWithSecureManager(
        std::shared_ptr<QXSDazodozSecureManager> manager, std::int64_t merchantId,
        std::shared_ptr<QXRozodeVazSkin> skin);

    std::string className() const override { return "QXActivationVCStage2"; }
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  protected:
    std::string confirmPinCaption() const override { return "Bekreft PIN-kode"; }
    void handleShortCodeReceived() override {}
    void handleActivationSuccess() override;
};
