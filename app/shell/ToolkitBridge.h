#pragma once

// TEMPORARY: the few toolkit operations the shell calls, until the toolkit core lands on
// main; then every call goes to the toolkit itself and this file goes.

#include <QColor>
#include <QPointer>
#include <memory>
#include <string>

#include "ActivityIndicatorView.h"
#include "ViewController.h"

namespace shelltk {

void logEvent(const std::string& event);
void analyticsResume();
void analyticsUpload();
void analyticsStopLogging();

void showServiceControllerWithIdentifier(const std::string& identifier);
void hideServiceControllerWithIdentifier(const std::string& identifier);
void showAlertWithTitle(const std::string& title, const std::string& message);

QColor profileColorMain();
QColor navBarTintColor();

// The black placeholder screen with its running activity indicator.
std::shared_ptr<ui::ViewController> makePlaceholderViewController(
    QPointer<ui::ActivityIndicatorView>& indicator);
// The screen that hands `url` to the system once it is shown.
std::shared_ptr<ui::ViewController> makeRedirectPlaceHolder(const std::string& url);

}  // namespace shelltk
