#pragma once

#include <QLabel>
#include <memory>
#include <string>

#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "Storyboard.h"
#include "View.h"
#include "ViewController.h"

// Screens the toolkit's tests show.
namespace toolkit_test {

// A white screen with its name in the middle.
class PlainScreen : public ui::ViewController {
  public:
    explicit PlainScreen(std::string name = "Screen") : name_(std::move(name)) {}

  protected:
    void loadView() override {
        ui::ViewController::loadView();
        ui::setBackgroundColor(view(), Qt::white);
        auto* label = ui::makeNamed<QLabel>(view(), "nameLabel", QRect(20, 300, 335, 30),
                                            QString::fromStdString(name_));
        label->setAlignment(Qt::AlignCenter);
    }

  private:
    std::string name_;
};

// Stand-ins for the service screens, which the application shell defines.
class QXNoConnectionViewController : public PlainScreen {
  public:
    QXNoConnectionViewController() : PlainScreen("Ingen nettverkstilkobling") {}
};
class QXAnotherDeviceActivatedVC : public PlainScreen {
  public:
    QXAnotherDeviceActivatedVC() : PlainScreen("Aktivert på en annen enhet") {}
};

// The service-screen storyboard while it lives.
struct ServiceScreens {
    ServiceScreens() {
        ui::Storyboard::resetForTesting();
        ui::Storyboard::define(QXUIUtil::kServiceScreensStoryboard)
            ->scene<QXNoConnectionViewController>(names::scene::kNoConnectionViewController)
            .scene<QXAnotherDeviceActivatedVC>(names::scene::kAnotherDeviceActivatedVC);
    }
    ~ServiceScreens() { ui::Storyboard::resetForTesting(); }
    ServiceScreens(const ServiceScreens&) = delete;
    ServiceScreens& operator=(const ServiceScreens&) = delete;
};

}  // namespace toolkit_test
