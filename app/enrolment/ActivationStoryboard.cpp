#include "QXBaseActivationVC.h"
#include "ResourceNames.h"
#include "Storyboard.h"

namespace {
constexpr const char* kFirstActivationVC = "QXFirstActivationVC";
constexpr const char* kActivationNVC = "ActivationNVC";
}  // namespace

void defineActivationStoryboard() {
    ui::Storyboard::define(names::storyboard::kActivation)
        ->scene<QXFirstActivationVC>(kFirstActivationVC)
        .scene<QXFNRActivationVC>(names::scene::kFNRActivationVC)
        .scene<QXMakePINActivationVC>(names::scene::kMakePINActivationVC)
        .scene<QXLoginActivationVC>(names::scene::kLoginActivationVC)
        .navigationScene(kActivationNVC, kFirstActivationVC)
        .setInitialScene(kActivationNVC);
}
