/*
 * Tests the static helpers of QXUIUtil: amount formatting, image cropping and the functions that
 * build ready-made buttons, header boxes, information views and lock bars. The test takes
 * ownership of a built view, in a unique_ptr or by passing it to a QXLayout. Inner parts are
 * reached by tag or by their place in the list from allSubviewsInView, so tags and order are part
 * of what is checked. Web pages go to a recording backend, which has to be installed before a web
 * view is made and is read back through lastLoadOf.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "Button.h"
#include "Layer.h"
#include "QXFloatingBox.h"
#include "QXLayout.h"
#include "QXUIUtil.h"
#include "RecordingWebBackend.h"
#include "UITextViewFixed.h"
#include "UiHarness.h"
#include "View.h"
#include "WebView.h"
#include "WhiteScreen.h"

namespace {

// A picture 100 x 50 points at one pixel a point whose colour tells each pixel's place.
ui::Image placedPicture() {
    // The colours stay within 255 (at most 198 red and 196 green) and no two pixels share one, so
    // a single colour identifies a position: pixel (20, 5) is (40, 20, 90).
    QImage pixels(100, 50, QImage::Format_RGB32);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) pixels.setPixelColor(x, y, QColor(x * 2, y * 4, 90));
    }
    // At scale 1.0 points and pixels coincide, so the crop test can use point positions directly
    // as pixel positions in this picture.
    return ui::Image(pixels, 1.0);
}

// The pages the recording backends were asked to load, newest last.
const RecordingWebBackend::Load* lastLoadOf(const ui::WebView* web) {
    // Null when the view has another kind of backend or has loaded nothing yet; callers assert on
    // the result before reading it.
    auto* backend = dynamic_cast<RecordingWebBackend*>(web->backend());
    if (!backend || backend->loads().empty()) return nullptr;
    return &backend->loads().back();
}

// Keeps the recording backend installed for one scope. Declare it before the web views: locals are
// destroyed in reverse order, so the views go first and the backend is uninstalled last.
struct RecordingWeb {
    RecordingWeb() { RecordingWebBackend::install(); }
    ~RecordingWeb() { RecordingWebBackend::uninstall(); }
};

}  // namespace

TEST(ViewFactoryTest, FormatsAmountsInHundredthsWithTwoDigits) {
    // The sign needs care: -50 / 100 is 0 in integers and would lose the minus, yet the text must
    // be -0,50. The smallest 64-bit value has no positive counterpart, so negating the amount
    // would overflow. The remainder is padded to two digits (5 gives 0,05), thousands are not
    // grouped, and an empty currency still leaves the space before the number.
    const struct {
        std::int64_t amount;
        const char* currency;
        const char* text;
    } cases[] = {
        {4250, "NOK", "NOK 42,50"},
        {5, "NOK", "NOK 0,05"},
        {-150, "NOK", "NOK -1,50"},
        {-50, "NOK", "NOK -0,50"},
        {-5, "NOK", "NOK -0,05"},
        {0, "NOK", "NOK 0,00"},
        {100, "NOK", "NOK 1,00"},
        {-100, "NOK", "NOK -1,00"},
        {10, "EUR", "EUR 0,10"},
        {123456789, "NOK", "NOK 1234567,89"},
        {std::numeric_limits<std::int64_t>::max(), "NOK", "NOK 92233720368547758,07"},
        {std::numeric_limits<std::int64_t>::min(), "NOK", "NOK -92233720368547758,08"},
        {7, "", " 0,07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QXUIUtil::formatAmount(c.amount, c.currency), c.text) << c.amount;
}

TEST(ViewFactoryTest, CropsToTheRectCutAtTheImageEdges) {
    const ui::Image picture = placedPicture();
    // The rect is cut to the 100 x 50 picture before cropping: 200 x 80 from (10, 10) leaves 100 -
    // 10 = 90 by 50 - 10 = 40. A rect without width or height gives no image, and one that covers
    // the whole picture gives the picture back uncropped.
    const struct {
        QRectF rect;
        QSize size;     // of the crop; empty: no image
        bool same;      // the picture itself comes back
        QPoint origin;  // where in the picture the crop starts
    } cases[] = {
        {QRectF(0, 0, 0, 10), QSize(), false, {}},
        {QRectF(0, 0, 10, 0), QSize(), false, {}},
        {QRectF(0, 0, 100, 50), QSize(100, 50), true, {}},
        {QRectF(0, 0, 300, 80), QSize(100, 50), true, {}},
        {QRectF(20, 5, 30, 10), QSize(30, 10), false, QPoint(20, 5)},
        {QRectF(10, 10, 200, 80), QSize(90, 40), false, QPoint(10, 10)},
        {QRectF(0, 20, 100, 10), QSize(100, 10), false, QPoint(0, 20)},
        {QRectF(99, 49, 5, 5), QSize(1, 1), false, QPoint(99, 49)},
        // Wholly outside the picture: nothing to show.
        {QRectF(150, 0, 10, 10), QSize(), false, {}},
        {QRectF(0, 60, 10, 10), QSize(), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1,%2 %3x%4")
                         .arg(c.rect.x())
                         .arg(c.rect.y())
                         .arg(c.rect.width())
                         .arg(c.rect.height())
                         .toStdString());
        const ui::Image crop = QXUIUtil::cropImage(picture, c.rect);
        // A default QSize is -1 x -1, which counts as empty, so these rows expect a null image and
        // have no pixels to compare.
        if (c.size.isEmpty()) {
            EXPECT_TRUE(crop.isNull());
            continue;
        }
        ASSERT_FALSE(crop.isNull());
        EXPECT_EQ(crop.size(), c.size);
        if (c.same) {
            // Equal cache keys mean that both images share the same pixel data, so nothing was
            // copied or redrawn.
            EXPECT_EQ(crop.pixels().cacheKey(), picture.pixels().cacheKey());
            continue;
        }
        // The crop may have another scale than the picture, so a position in points is multiplied
        // by it to find the pixel. Comparing the first and the last point fixes both the offset
        // and the extent: for the 90 x 40 crop from (10, 10), the last point (89, 39) must show
        // the picture's pixel (99, 49).
        const double s = crop.scale();
        EXPECT_EQ(crop.pixels().pixelColor(0, 0), picture.pixels().pixelColor(c.origin));
        const QPoint last(c.size.width() - 1, c.size.height() - 1);
        EXPECT_EQ(crop.pixels().pixelColor(static_cast<int>(last.x() * s),
                                           static_cast<int>(last.y() * s)),
                  picture.pixels().pixelColor(c.origin + last));
    }
    const ui::Image resized = QXUIUtil::resizeImage(picture, QSizeF(40, 20));
    EXPECT_EQ(resized.size(), QSize(40, 20));
}

TEST(ViewFactoryTest, ButtonsTakeTheirImagesSizeAndTheBlueOneItsTitlesWidth) {
    UiHarness ui;
    std::unique_ptr<ui::Button> green(QXUIUtil::stdGreenButtonWithTitle("Neste"));
    const ui::Image greenImage = ui::Image::named("GreenButtonStage1");
    ASSERT_FALSE(greenImage.isNull());
    // Without a given frame the button sits at the origin and is exactly as large as its image.
    EXPECT_EQ(green->geometry(), QRect(QPoint(0, 0), greenImage.size()));
    EXPECT_EQ(green->title(), "Neste");
    EXPECT_EQ(green->buttonType(), ui::Button::Type::Custom);
    EXPECT_EQ(green->titleFont(), QXUIUtil::buttonFont());
    EXPECT_EQ(green->backgroundImage().capInsets().left(), 11);
    EXPECT_EQ(green->backgroundImage().capInsets().top(), 14);

    std::unique_ptr<ui::Button> pay(QXUIUtil::stdGreenPayButtonWithTitle("Betal"));
    EXPECT_FALSE(pay->backgroundImage().isNull());
    EXPECT_EQ(pay->size(), ui::Image::named("pay_button.png").size());

    const int blueHeight = ui::Image::named("BlueButtonStage1.png").size().height();
    ASSERT_GT(blueHeight, 0);
    std::unique_ptr<ui::Button> empty(QXUIUtil::stdBlueButtonWithTitle(""));
    // With no title only the 20 points of padding remain as width; the height still comes from the
    // image.
    EXPECT_EQ(empty->size(), QSize(20, blueHeight));
    std::unique_ptr<ui::Button> blue(QXUIUtil::stdBlueButtonWithTitle("Avbryt"));
    const double titleWidth = QFontMetricsF(QXUIUtil::buttonFont()).horizontalAdvance("Avbryt");
    // The title width is rounded up before the padding is added, so a width of 50.3 would give 51
    // + 20 = 71 and the text is not cut.
    EXPECT_EQ(blue->width(), static_cast<int>(std::ceil(titleWidth)) + 20);

    std::unique_ptr<ui::Button> placed(QXUIUtil::stdBlueButtonWithTitle("OK", 120, 5, 6));
    // A width passed in replaces the one measured from the title, while the height is still the
    // image's.
    EXPECT_EQ(placed->geometry(), QRect(5, 6, 120, blueHeight));
    std::unique_ptr<ui::Button> image(QXUIUtil::imageButton(greenImage));
    EXPECT_EQ(image->size(), greenImage.size());
    EXPECT_EQ(image->title(), "");
}

TEST(ViewFactoryTest, HeaderBoxesSpanTheScreenWithTheirLabelsTagged) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    // The width of the harness's default screen; the headers take theirs from the screen, so this
    // number has to follow it.
    const int w = 375;

    // A header is a box with a tagged band on top. Here the band is 50 - 4 = 46 high, and the
    // box's own colour shows in the 4 points below it.
    std::unique_ptr<QWidget> box(QXUIUtil::headerBoxWithHeight(50, 4, 77));
    EXPECT_EQ(box->geometry(), QRect(0, 0, w, 50));
    EXPECT_EQ(ui::backgroundColor(box.get()), QXUIUtil::profileColorMain40());
    QWidget* band = ui::viewWithTag(box.get(), 77);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->geometry(), QRect(0, 0, w, 46));
    EXPECT_EQ(ui::backgroundColor(band), QXUIUtil::profileColorMain());
    EXPECT_EQ(ui::autoresizingMask(band), unsigned(ui::FlexibleWidth | ui::FlexibleHeight));

    std::unique_ptr<QWidget> named(QXUIUtil::headerWithName("Kari Nordmann"));
    EXPECT_EQ(named->height(), 40);
    // In the named headers the band has tag 42 and the name label inside it 421; the balance
    // label, where there is one, has 422.
    auto* name = qobject_cast<QLabel*>(ui::viewWithTag(named.get(), 421));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->geometry(), QRect(0, 10, w - 20, 20));
    EXPECT_EQ(name->parentWidget(), ui::viewWithTag(named.get(), 42));
    EXPECT_EQ(name->palette().color(QPalette::WindowText), QXUIUtil::profileColorMain15());

    const struct {
        bool valid;
        const char* line;
    } balances[] = {{true, "Saldo: NOK 42,50"}, {false, ""}};
    // An invalid balance empties the label but keeps it in place, so the header is 65 high in both
    // cases. The amount is in hundredths: 4250 reads 42,50.
    for (const auto& b : balances) {
        std::unique_ptr<QWidget> header(QXUIUtil::headerWithName("Kari", 4250, "NOK", b.valid));
        EXPECT_EQ(header->height(), 65);
        auto* balance = qobject_cast<QLabel*>(ui::viewWithTag(header.get(), 422));
        ASSERT_TRUE(balance);
        EXPECT_EQ(balance->text().toStdString(), b.line);
        EXPECT_EQ(balance->geometry(), QRect(0, 30, w, 20));
    }

    // The label is made without a parent or an owner here because the header adopts it: it becomes
    // a child of the band and is deleted together with the account header.
    auto* info = ui::make<QLabel>(nullptr, "1234.56.78901");
    std::unique_ptr<QWidget> account(QXUIUtil::headerWithName("Kari", info));
    EXPECT_EQ(account->height(), 60);
    EXPECT_EQ(info->geometry(), QRect(10, 25, 300, 30));
    EXPECT_EQ(info->parentWidget(), ui::viewWithTag(account.get(), 42));

    std::unique_ptr<QWidget> line(QXUIUtil::blueSeparatorLineAtX(5, 7, 200));
    EXPECT_EQ(line->geometry(), QRect(5, 7, 200, 1));
    EXPECT_EQ(ui::backgroundColor(line.get()), QXUIUtil::tableSeparatorLineColor());

    // As a person sees them, stacked on a page.
    QXLayout layout(screen->view());
    layout.setComponentGap(10);
    layout.addView(QXUIUtil::headerWithName("Kari Nordmann"));
    layout.addView(QXUIUtil::headerWithName("Kari Nordmann", 4250, "NOK", true));
    // Set after the two headers are added so that they still reach the screen edge. The pixels
    // read at x = 5 below would miss them if the margin of 10 applied to them too.
    layout.setSideMargin(10);
    layout.addView(QXUIUtil::stdGreenButtonWithTitle("Hent penger"));
    layout.addView(QXUIUtil::stdBlueButtonWithTitle("Avbryt"));
    layout.addView(QXUIUtil::floatingBoxWithFrame(QRect(0, 0, 300, 60)));
    layout.addView(QXUIUtil::qxCodeHeaderwithWidth(300));
    layout.addView(QXUIUtil::qxCodeLockBarWithWidth(300));
    layout.addView(QXUIUtil::qxCodeLockBarWithWidth(300, true));
    ui.settle();
    ui.snapshot("view-factory");
    const QImage shot = ui.screenshot();
    // The screenshot covers the whole window, so positions in the screen's view are shifted by
    // where that view starts.
    const QPoint origin = screen->view()->mapTo(screen->view()->window(), QPoint(0, 0));
    // Row 5 lies in the band of the first header, and row 39, the last of its 40 points, in the
    // strip below. The strip is compared with a tolerance of 6 instead of the default 12.
    EXPECT_TRUE(nearColour(shot.pixelColor(origin + QPoint(5, 5)), QXUIUtil::profileColorMain()));
    EXPECT_TRUE(
        nearColour(shot.pixelColor(origin + QPoint(5, 39)), QXUIUtil::profileColorMain40(), 6));
}

TEST(ViewFactoryTest, InformationViewsFillTheTemplateAndLoadOverHttps) {
    UiHarness ui;
    RecordingWeb web;
    std::unique_ptr<QWidget> big(
        QXUIUtil::infoViewWithText("<p>Hei</p>", true, ui::InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(big->size(), QSize(770, 730));
    auto* page = qobject_cast<ui::WebView*>(ui::viewWithTag(big.get(), 521));
    ASSERT_TRUE(page);
    // The page is inset by 10 on each side: 770 - 20 = 750 and 730 - 20 = 710.
    EXPECT_EQ(page->geometry(), QRect(10, 10, 750, 710));
    EXPECT_EQ(ui::autoresizingMask(page), unsigned(ui::FlexibleWidth | ui::FlexibleHeight));
    const ui::Layer* layer = ui::Layer::existing(page);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->cornerRadius(), 10.0);
    EXPECT_EQ(layer->borderWidth(), 0.0);
    EXPECT_EQ(layer->background().color(), QXUIUtil::profileColorMain15());
    const RecordingWebBackend::Load* load = lastLoadOf(page);
    ASSERT_TRUE(load);
    // The text is loaded as HTML together with an https address, and the template's slot must be
    // gone from the result.
    EXPECT_EQ(load->url, "https://www.dazodoz.no/");
    EXPECT_NE(load->html.find("<p>Hei</p>"), std::string::npos);
    EXPECT_EQ(load->html.find("$CONTENT$"), std::string::npos);

    // Orientation matters only for the big view, which is 770 x 730 in either landscape and 750 x
    // 980 in either portrait. The small one is 320 x 420, also when both arguments are left out.
    const struct {
        bool big;
        ui::InterfaceOrientation orientation;
        QSize size;
    } sizes[] = {
        {false, ui::InterfaceOrientation::LandscapeLeft, QSize(320, 420)},
        {true, ui::InterfaceOrientation::LandscapeRight, QSize(770, 730)},
        {true, ui::InterfaceOrientation::Portrait, QSize(750, 980)},
        {true, ui::InterfaceOrientation::PortraitUpsideDown, QSize(750, 980)},
    };
    for (const auto& s : sizes) {
        std::unique_ptr<QWidget> view(QXUIUtil::infoViewWithText("x", s.big, s.orientation));
        EXPECT_EQ(view->size(), s.size);
    }
    EXPECT_EQ(std::unique_ptr<QWidget>(QXUIUtil::infoViewWithText("x"))->size(), QSize(320, 420));

    // A text that itself names the slot goes in once, as it stands.
    std::unique_ptr<ui::WebView> literal(
        QXUIUtil::infoWebviewWithFrame(QRect(0, 0, 100, 100), "a $CONTENT$ b", false));
    ASSERT_TRUE(lastLoadOf(literal.get()));
    // Filling the slot again after the text is in would replace the marker that belongs to the
    // text.
    EXPECT_NE(lastLoadOf(literal.get())->html.find("a $CONTENT$ b"), std::string::npos);
    // The last argument, false, asks for square corners; having no layer at all satisfies this as
    // well as a radius of 0.
    EXPECT_FALSE(ui::Layer::existing(literal.get()) &&
                 ui::Layer::existing(literal.get())->cornerRadius() > 0);

    std::unique_ptr<QWidget> byUrl(QXUIUtil::infoViewWithURL("https://www.dazodoz.no/hjelp", true));
    EXPECT_EQ(byUrl->size(), QSize(770, 630));
    auto* urlPage = qobject_cast<ui::WebView*>(ui::viewWithTag(byUrl.get(), 521));
    ASSERT_TRUE(urlPage);
    // Unlike the text version, a page shown by address fills its box without an inset, and the
    // address is loaded as given.
    EXPECT_EQ(urlPage->geometry(), QRect(0, 0, 770, 630));
    ASSERT_TRUE(lastLoadOf(urlPage));
    EXPECT_EQ(lastLoadOf(urlPage)->url, "https://www.dazodoz.no/hjelp");

    std::unique_ptr<QWidget> cobranded(QXUIUtil::coBrandedInfoViewWithText("<p>Hei</p>"));
    EXPECT_TRUE(qobject_cast<QXFloatingBox*>(cobranded.get()));
    EXPECT_EQ(cobranded->geometry(), QRect(10, 10, 300, 400));
    auto* inBox = qobject_cast<ui::WebView*>(ui::viewWithTag(cobranded.get(), 521));
    ASSERT_TRUE(inBox);
    EXPECT_EQ(inBox->geometry(), QRect(10, 10, 280, 380));
    std::unique_ptr<ui::WebView> bare(
        QXUIUtil::coBrandedInfoViewWithURL("https://www.dazodoz.no/"));
    // Same frame as the page inside the floating box above, but returned without the box, so the
    // caller owns the web view itself.
    EXPECT_EQ(bare->geometry(), QRect(10, 10, 280, 380));
    EXPECT_EQ(bare->parentWidget(), nullptr);
}

TEST(ViewFactoryTest, CodeHeaderAndLockBarsAndTheViewWalker) {
    UiHarness ui;
    const QSize badge = ui::Image::named("dazodoz_secured").size();
    ASSERT_FALSE(badge.isEmpty());
    std::unique_ptr<QWidget> header(QXUIUtil::qxCodeHeaderwithWidth(300));
    // The badge image sets the height and sits at the right edge; the title gets the width that is
    // left.
    EXPECT_EQ(header->geometry(), QRect(0, 0, 300, badge.height()));
    const std::vector<QWidget*> parts = QXUIUtil::allSubviewsInView(header.get());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->geometry(), QRect(300 - badge.width(), 0, badge.width(), badge.height()));
    auto* title = qobject_cast<QLabel*>(parts[1]);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Dazodoz Code");
    EXPECT_EQ(title->geometry(), QRect(0, 0, 300 - badge.width(), badge.height()));

    const QSize lock = ui::Image::named("lock").size();
    ASSERT_FALSE(lock.isEmpty());
    const struct {
        bool offline;
        QColor line;
        const char* image;
    } bars[] = {{false, QColor(255, 0, 0), "lock.png"},
                {true, QColor(0x8f, 0x8f, 0x8c), "padlock_offline.png"}};
    for (const auto& b : bars) {
        std::unique_ptr<QWidget> bar(QXUIUtil::qxCodeLockBarWithWidth(320, b.offline));
        EXPECT_EQ(bar->geometry(), QRect(0, 0, 320, 40));
        const std::vector<QWidget*> inside = QXUIUtil::allSubviewsInView(bar.get());
        ASSERT_EQ(inside.size(), 2u);
        EXPECT_EQ(inside[0]->geometry(), QRect(0, 7, 320, 3));
        EXPECT_EQ(ui::backgroundColor(inside[0]), b.line);
        EXPECT_EQ(inside[1]->geometry(), QRect(QPoint(25, 0), ui::Image::named(b.image).size()));
    }
    // Leaving out the flag must give the online bar. The image is looked up here without its
    // extension and has to have the same size.
    std::unique_ptr<QWidget> plainBar(QXUIUtil::qxCodeLockBarWithWidth(320));
    const std::vector<QWidget*> plain = QXUIUtil::allSubviewsInView(plainBar.get());
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0]->width(), 320);
    EXPECT_EQ(plain[1]->geometry(), QRect(QPoint(25, 0), lock));

    // Level by level: both children before any grandchild.
    std::unique_ptr<QWidget> headed(QXUIUtil::headerWithName("Kari"));
    const std::vector<QWidget*> all = QXUIUtil::allSubviewsInView(headed.get());
    // The starting view is not in the list: the band comes first, then the name label inside it.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(ui::tag(all[0]), 42);
    EXPECT_EQ(ui::tag(all[1]), 421);
}

TEST(ViewFactoryTest, ATextViewMeasuresTheHeightItsTextNeeds) {
    UiHarness ui;
    std::unique_ptr<UITextViewFixed> view(QXUIUtil::qxTextViewWithText("Kort tekst."));
    // The width decides where the text wraps. The height of 10 is deliberately too small, so a
    // correct result has to come from the text and not from the view's current size.
    view->resize(200, 10);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_EQ(view->font(), QXUIUtil::headingBoxTextFont());
    const double one = QXUIUtil::measureHeightOfUITextView(view.get());
    EXPECT_GT(one, 0);
    // The closing line break starts a new, empty paragraph, which must count although it shows no
    // text.
    view->setPlainText("Kort tekst.\n");
    const double two = QXUIUtil::measureHeightOfUITextView(view.get());
    EXPECT_GT(two, one) << "a closing line break adds a line";
    view->setPlainText(
        QString("Dette er en lengre tekst som ma brytes over flere linjer. ").repeated(4));
    // At 200 points wide the repeated sentence wraps over more than two lines, so it has to
    // measure higher than the two-line text.
    EXPECT_GT(QXUIUtil::measureHeightOfUITextView(view.get()), two);
}
