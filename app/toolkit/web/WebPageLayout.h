#pragma once

#include <QPointer>

#include "ViewController.h"
#include "WebView.h"

// The layout the toolkit's web page screens share.

// A white root view of the portrait screen's size with a web view named "webView" filling
// it and growing with it; `webView` is set to that view.
QWidget* makeWebPageRoot(QPointer<ui::WebView>& webView);

// Places `webView` under the bars of `screen`, over the rest of its height.
void placeWebViewBelowBars(ui::ViewController& screen, ui::WebView* webView);
