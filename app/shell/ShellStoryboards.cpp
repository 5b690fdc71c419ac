#include "ShellStoryboards.h"

#include "HomeVC.h"
#include "ActivationStoryboard.h"
#include "QXAnotherDeviceActivatedVC.h"
#include "QXNoConnectionViewController.h"
#include "ResourceNames.h"
#include "StartupVC.h"
#include "Storyboard.h"

namespace {
constexpr const char* kStartupVC = "StartupVC";
constexpr const char* kHomeVC = "HomeVC";
}  // namespace

void defineShellStoryboards() {
    ui::Storyboard::define(names::storyboard::kStartup)
        ->scene<StartupVC>(kStartupVC)
        .navigationScene(names::scene::kStartupNVC, kStartupVC)
        .setInitialScene(names::scene::kStartupNVC);
    ui::Storyboard::define(names::storyboard::kHome)
        ->scene<HomeVC>(kHomeVC)
        .navigationScene(names::scene::kHomeNVC, kHomeVC)
        .setInitialScene(names::scene::kHomeNVC);
    // The service screens shown over whatever is on the screen.
    ui::Storyboard::define(names::storyboard::kServiceScreens)
        ->scene<QXNoConnectionViewController>(names::scene::kNoConnectionViewController,
                                              &QXNoConnectionViewController::layout)
        .scene<QXAnotherDeviceActivatedVC>(names::scene::kAnotherDeviceActivatedVC,
                                            &QXAnotherDeviceActivatedVC::layout);
    defineActivationStoryboard();
}
