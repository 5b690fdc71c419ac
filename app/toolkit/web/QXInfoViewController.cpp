/*
 * Builds and runs a screen that shows one web page or HTML text. The two init methods only store
 * what to show; loadView later builds the widgets from top to bottom, first a navigation bar or a
 * heading, then the content box in the height that remains. The screen makes itself the delegate
 * of both the bar and the web view, so a press on the back item ends in infoBackPressed and page
 * loads are first put to shouldStartLoadWithRequest. The screen has to be held by a shared_ptr,
 * since loadView calls shared_from_this.
 */
#include "QXInfoViewController.h"

#include <QLabel>

#include "Application.h"
#include "Font.h"
#include "ImageView.h"
#include "NavigationItem.h"
#include "QXDeviceInfo.h"
#include "QXLayout.h"
#include "QXRozodeVazSkin.h"
#include "QXUIUtil.h"
#include "QXiPadBackgroundView.h"

std::shared_ptr<QXInfoViewController> QXInfoViewController::initWithURL(
    const std::string& url, std::shared_ptr<QXRozodeVazSkin> skin) {
    auto screen = std::make_shared<QXInfoViewController>();
    // content_ stays empty here, which is how loadView knows to load the address.
    screen->contentURL_ = url;
    screen->skin_ = std::move(skin);
    screen->withNavbar_ = true;
    return screen;
}

std::shared_ptr<QXInfoViewController> QXInfoViewController::initWithHtmlText(
    const std::string& text, std::shared_ptr<QXRozodeVazSkin> skin, bool withNavbar) {
    auto screen = std::make_shared<QXInfoViewController>();
    // Once set, content_ decides the kind of page, even when the text is empty, because loadView
    // tests the optional and not the string.
    screen->content_ = text;
    screen->skin_ = std::move(skin);
    screen->withNavbar_ = withNavbar;
    return screen;
}

void QXInfoViewController::loadView() {
    const QSize screen = ui::DeviceScreen::current().size(interfaceOrientation());
    const int w = screen.width();
    // The view is laid out below the status bar, so all heights further down are counted from this
    // reduced h.
    const int h = screen.height() - ui::DeviceScreen::kStatusBarHeight;
    const bool pad = QXDeviceInfo::isIPadUI();
    auto* base = ui::make<QXiPadBackgroundView>(nullptr);
    base->setGeometry(0, 0, w, h);
    if (skin_) {
        ui::setBackgroundBrush(base, skin_->backgroundColor().brush());
        if (!skin_->backgroundImage().isNull()) base->setContentsImage(skin_->backgroundImage());
    } else {
        ui::setBackgroundColor(base, QColor());
    }
    // The layout stacks views in base in the order they are added. Margins and gap are set ahead
    // of the view they are meant for, so moving a setter past an add changes which view it
    // affects.
    QXLayout layout(base);

    if (withNavbar_) {
        navigationBar_ = ui::make<ui::NavigationBar>(nullptr);
        navigationBar_->setGeometry(0, 0, base->width(), 44);
        ui::setAutoresizingMask(navigationBar_, ui::FlexibleWidth);
        // Two items are needed: with the title on top of "Tilbake", the bar has something to go
        // back to, and that press arrives in shouldPopItem.
        auto back = std::make_shared<ui::NavigationItem>("Tilbake");
        auto title = std::make_shared<ui::NavigationItem>("Aktivering");
        // A toolbar skin keeps the text title; any other skin puts its logo in the title's place.
        // With no skin the bar is left as it is at this point.
        if (skin_ && skin_->useToolbar()) {
            navigationBar_->setBarTintColor(Qt::black);
            navigationBar_->setTranslucent(true);
        } else if (skin_) {
            navigationBar_->setTintColor(skin_->navBarTintColor());
            auto* logo = ui::make<ui::ImageView>(nullptr, skin_->logo());
            logo->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
            title->setTitleView(logo);
        }
        navigationBar_->pushNavigationItem(back, false);
        navigationBar_->pushNavigationItem(title, false);
        // shared_from_this gives the base class pointer, so a dynamic cast is needed to reach the
        // delegate interface.
        navigationBar_->setDelegate(
            std::dynamic_pointer_cast<ui::NavigationBarDelegate>(shared_from_this()));
        layout.setMargin(0);
        layout.setComponentGap(0);
        // This block runs after the skin's colours and overrides them: the tint becomes white, and
        // the black bar of a toolbar skin gives way to the skin's own bar colour or, if that is
        // invalid, the application's.
        if (QXUIUtil::isAfterIOS7()) {
            auto* strip = ui::make<QWidget>(nullptr);
            strip->setGeometry(0, 0, navigationBar_->width(), 20);
            ui::setBackgroundColor(strip, Qt::black);
            // Added before the bar, so the strip lies above it and its 20 units count towards the
            // used height.
            layout.addView(strip);
            navigationBar_->setTintColor(Qt::white);
            // Without a skin the application's own bar colour keeps the white items
            // readable.
            navigationBar_->setBarTintColor(skin_ && skin_->navBarTintColor().isValid()
                                                ? skin_->navBarTintColor()
                                                : QXUIUtil::navBarTintColor());
            navigationBar_->setTitleTextAttributes(Qt::white, std::nullopt);
        }
        layout.addViewWithHeight(navigationBar_, 44);
        // These margins are for the content box, not for the bar already placed. A page loaded
        // from an address sets margin and gap to zero again below.
        if (pad) {
            layout.setComponentGap(10);
            layout.setTopMargin(10);
            layout.setSideMargin(29);
        } else {
            layout.setComponentGap(5);
            layout.setMargin(5);
        }
    } else {
        // Only a screen made by initWithHtmlText with withNavbar false gets here. navigationBar_
        // then stays null and the screen has no back item of its own.
        auto* heading = ui::make<QLabel>(nullptr);
        heading->setObjectName(QStringLiteral("infoHeading"));
        heading->setText(QString::fromUtf8(kHeading));
        heading->setFont(QXUIUtil::iPadVCHeadingFont());
        QPalette palette = heading->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        heading->setPalette(palette);
        ui::setBackgroundColor(heading, QColor());
        ui::setAutoresizingMask(heading, ui::FlexibleWidth);
        layout.setComponentGap(0);
        layout.setTopMargin(0);
        layout.setSideMargin(pad ? 29 : 5);
        layout.addViewWithHeight(heading, 60);
        layout.setComponentGap(0);
        if (pad) {
            layout.setTopMargin(10);
            layout.setSideMargin(24);
        } else {
            layout.setMargin(5);
        }
    }

    // Without a skin this is false, and the plain info views are used.
    const bool cobranded = skin_ && skin_->isCobrandedSkin();
    QWidget* contentView = nullptr;
    if (content_) {
        contentView = cobranded ? QXUIUtil::coBrandedInfoViewWithText(*content_)
                                : QXUIUtil::infoViewWithText(*content_);
    } else {
        // A page from an address runs to the edges, so the margins chosen above for HTML text are
        // dropped.
        layout.setMargin(0);
        layout.setComponentGap(0);
        const std::string url = contentURL_.value_or("");
        contentView = cobranded ? static_cast<QWidget*>(QXUIUtil::coBrandedInfoViewWithURL(url))
                                : QXUIUtil::infoViewWithURL(url);
    }
    // The box comes from QXUIUtil, and the web view inside it is found by tag. If there is none,
    // or the tagged widget is of another type, webView_ is null and the steps that use it are
    // skipped.
    webView_ = qobject_cast<ui::WebView*>(ui::viewWithTag(contentView, QXUIUtil::kInfoWebViewTag));
    if (webView_)
        webView_->setDelegate(std::dynamic_pointer_cast<ui::WebViewDelegate>(shared_from_this()));
    ui::setAutoresizingMask(contentView, ui::FlexibleWidth | ui::FlexibleHeight);
    // This has to be worked out after the margins are final and before the box is added, since
    // adding uses up height. With h 548, used height 64, top margin 5 and gap 5, the box gets 548
    // - 74 = 474.
    const auto height = static_cast<std::int64_t>(
        h - (layout.usedHeight() + layout.topMargin() + layout.componentGap()));
    layout.addViewWithHeight(contentView, static_cast<double>(height));
    if (webView_) {
        // The page fills the room the layout gave its box, less the box's inset.
        const QRect inner = webView_->geometry();
        const int inset = inner.x();
        // Needs the box's final size, so it follows addViewWithHeight. The left and top offsets
        // are repeated on the right and at the bottom: an offset of 8 on both axes in a box of 310
        // by 474 gives a page of 294 by 458.
        webView_->setGeometry(inset, inner.y(), contentView->width() - 2 * inset,
                              contentView->height() - 2 * inner.y());
        ui::setAutoresizingMask(webView_, ui::FlexibleWidth | ui::FlexibleHeight);
    }
    setView(base);
}

void QXInfoViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Light status bar text for as long as this screen shows; viewDidDisappear ends it.
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

void QXInfoViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Sets the default style rather than the one in force before, so a following screen that wants
    // another must set it itself.
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
}

bool QXInfoViewController::shouldStartLoadWithRequest(ui::WebView& web,
                                                      const ui::WebRequest& request,
                                                      ui::WebNavigationType type) {
    // Only a tapped link that the application can open is handed over, and false then keeps the
    // web view on its page. Other loads, such as the page's own first one, go on inside the web
    // view.
    if (type == ui::WebNavigationType::LinkClicked &&
        ui::Application::shared().canOpenURL(request.url)) {
        web.setDelegate({});
        ui::Application::shared().openURL(request.url);
        return false;
    }
    return true;
}

bool QXInfoViewController::shouldPopItem(ui::NavigationBar&, ui::NavigationItem&) {
    infoBackPressed();
    // Refusing the pop leaves the title item in place while the whole screen closes; otherwise the
    // bar would step back to its "Tilbake" item.
    return false;
}

void QXInfoViewController::infoBackPressed() {
    dismissViewController(true);
}
