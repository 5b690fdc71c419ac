/*
 * Checks how a skin is built from JSON text, where that text is found, and what stands in when
 * there is none. Loading starts from a merchant and skin id: the pair 0, 0 is built in, other
 * pairs are looked up in a cache folder seeded from the shipped skins, and a pair not cached is
 * requested from the server. A usable reply is stored for the next load, while an unusable one
 * gives the built-in skin. In each case the owner hears of it later, through the main loop, so
 * tests must run that loop before they count. The loop, resource path, screen scale and request
 * queue are shared by the whole process, which is why the fixtures reset them around each test.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DeviceProfile.h"
#include "EventWait.h"
#include "FileIO.h"
#include "Hexify.h"
#include "ImageView.h"
#include "MainLoop.h"
#include "QXRozodeVazSkin.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXUIUtil.h"
#include "RequestInstance.h"
#include "ResourceFolder.h"
#include "SandboxFolders.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"
#include "TextEncoding.h"
#include "UIUtil.h"
#include "UiHarness.h"
#include "View.h"
#include "WhiteScreen.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whoever owns a skin: counts how often it was told.
struct SkinOwner {
    // Compared with exact numbers, so an owner told twice fails a test just as one never told
    // does.
    int told = 0;
    void skinLoaded() { ++told; }
};

namespace {

// The hexadecimal text of a PNG `width` x `height` pixels of one colour.
std::string pngHex(int width, int height, const QColor& colour = QColor(0x40, 0x80, 0xC0)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The PNG is written to memory, so no file is involved. Each byte then becomes two hexadecimal
    // digits, the form in which skin texts carry their images.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return stringByHexifyingData(
        ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()));
}

// An empty name gives the cache folder itself, which the tests use to create, list or remove it.
fs::path cacheFile(const std::string& name) {
    return SandboxFolders::documents() / QXRozodeVazSkin::kCacheFolder / name;
}

void writeText(const fs::path& file, const std::string& latin1) {
    // Writing a cache file thereby creates the cache folder too, and a folder that exists is not
    // seeded from the shipped skins.
    fs::create_directories(file.parent_path());
    // The characters go out byte for byte, so the caller writes ISO 8859-1 itself, as in \xE5. A
    // failure here ends only this helper; the calling test goes on.
    ASSERT_TRUE(
        FileIO::writeFile(file, Bytes(latin1.begin(), latin1.end()), FileIO::WriteMode::InPlace));
}

std::string readText(const fs::path& file) {
    // A missing file reads as an empty text, so absence has to be checked with fs::exists.
    const Bytes bytes = FileIO::readFile(file).value_or(Bytes{});
    return std::string(bytes.begin(), bytes.end());
}

// The source tree's shipped files, whatever folder a test points the resources at.
const fs::path& shippedResources() {
    static const fs::path folder = [] {
        ResourceFolder::resetPath();
        return ResourceFolder::path();
    }();
    return folder;
}

// Compares a skin with the built-in values, going through all the checks even when one fails. The
// name is left out on purpose: falling back to the built-in skin keeps whatever name was set
// before.
void expectBuiltIn(const QXRozodeVazSkin& skin) {
    EXPECT_EQ(skin.backgroundColor().color(), QXUIUtil::profileColorMain());
    EXPECT_FALSE(skin.backgroundImage().isNull());
    EXPECT_EQ(skin.backgroundTextColor().color(), QColor(Qt::white));
    EXPECT_EQ(skin.infoBarBackgroundColor().color(), QXUIUtil::profileColorMain());
    EXPECT_EQ(skin.infoBarTextColor().color(), QXUIUtil::profileColorMain15());
    EXPECT_EQ(skin.infoBarFont(), QXUIUtil::headingBoxTextFont());
    EXPECT_FALSE(skin.logo().isNull());
    EXPECT_EQ(skin.navBarTintColor(), QXUIUtil::navBarTintColor());
    EXPECT_FALSE(skin.isCobrandedSkin());
    EXPECT_FALSE(skin.logoIsFullNavBar());
    EXPECT_EQ(skin.infoButtonType(), QXRozodeVazSkin::kInfoDark);
}

}  // namespace

// --- The skin text ------------------------------------------------------------------------

TEST(SkinTextTest, KeysSetTheirFieldsAndNumbersMeanOneOrOther) {
    // Keys match whatever their case. A flag is set only when the number cut to a whole one is 1,
    // so 1.9 counts as true and 2 as false. For the info button 1 gives 3 and other numbers, such
    // as 0, 7 and -1, give 4; without a usable number it stays 0.
    struct Case {
        std::string text;
        std::optional<std::string> name;
        bool cobranded;
        bool toolbar;
        std::int64_t infoButton;
    };
    const std::vector<Case> cases = {
        {R"({"skinname":"Kvitt","iscobrandedskin":2,"infobuttontype":1})", "Kvitt", false, false,
         3},
        {R"({"iscobrandedskin":1,"logoastoolbar":1,"infobuttontype":7})", std::nullopt, true, true,
         4},
        {R"({"SkinName":"Store","IsCoBrandedSkin":1.9,"INFOBUTTONTYPE":0})", "Store", true, false,
         4},
        {R"({"logoastoolbar":2,"infobuttontype":-1})", std::nullopt, false, false, 4},
        // Keys of the wrong kind leave their fields alone.
        {R"({"skinname":5,"iscobrandedskin":"1","infobuttontype":null,"logoastoolbar":[1]})",
         std::nullopt, false, false, 0},
        {"{}", std::nullopt, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QXRozodeVazSkin skin;
        // A value of the wrong kind doesn't make the load fail: the text is still a JSON object,
        // and only that field is passed over.
        EXPECT_TRUE(skin.loadFromJson(c.text));
        EXPECT_EQ(skin.skinName(), c.name);
        EXPECT_EQ(skin.isCobrandedSkin(), c.cobranded);
        EXPECT_EQ(skin.useToolbar(), c.toolbar);
        EXPECT_EQ(skin.infoButtonType(), c.infoButton);
        // Every load from text sets these, and only these, of the rest.
        EXPECT_EQ(skin.infoBarFont(), QXUIUtil::headingBoxTextFont());
        EXPECT_FALSE(skin.logoIsFullNavBar());
        EXPECT_TRUE(skin.backgroundColor().isNull());
        EXPECT_TRUE(skin.logo().isNull());
        EXPECT_FALSE(skin.navBarTintColor().isValid());
    }
}

TEST(SkinTextTest, ColoursArePatternsOrSolid) {
    const std::string tile = pngHex(8, 6);
    QXRozodeVazSkin skin;
    // Puts the same tile in three fields: with a scale and a closing parenthesis, without a scale
    // and closed by a bracket, and in the tint, which accepts only plain colours.
    const std::string text =
        "{\"backgroundcolor\":\"pattern(20;" + tile + ")\"," + "\"infobartextcolor\":\"#102030\"," +
        "\"infobarbackgroundcolor\":\"pattern(" + tile + "]\"," +
        "\"backgroundtextcolor\":\"zz1234\"," + "\"navbartintcolor\":\"pattern(20;" + tile + ")\"}";
    ASSERT_TRUE(skin.loadFromJson(text));
    ASSERT_TRUE(skin.backgroundColor().isPattern());
    // The number before the semicolon is ten times the scale, so 20 gives 2.0. Sizes are in
    // points: 8 x 6 pixels at scale 2 are 4 x 3.
    EXPECT_EQ(skin.backgroundColor().patternImage().scale(), 2.0);
    EXPECT_EQ(skin.backgroundColor().patternImage().size(), QSize(4, 3));
    EXPECT_EQ(skin.backgroundColor().brush().style(), Qt::TexturePattern);
    EXPECT_FALSE(skin.infoBarTextColor().isPattern());
    EXPECT_EQ(skin.infoBarTextColor().color(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(skin.infoBarTextColor().brush().color(), QColor(0x10, 0x20, 0x30));
    // Whatever closes the pattern is dropped.
    ASSERT_TRUE(skin.infoBarBackgroundColor().isPattern());
    EXPECT_EQ(skin.infoBarBackgroundColor().patternImage().scale(), 1.0);
    // A text that is no colour gives none; the tint takes no pattern.
    EXPECT_TRUE(skin.backgroundTextColor().isNull());
    // A null colour paints nothing instead of falling back to black.
    EXPECT_EQ(skin.backgroundTextColor().brush().style(), Qt::NoBrush);
    EXPECT_FALSE(skin.navBarTintColor().isValid());

    // Reads the text without a skin object; the result has a value only for the keys that were
    // named, and is itself empty when the text is no skin.
    const auto tint = SkinText::read(R"({"navbartintcolor":"#536D8B"})");
    ASSERT_TRUE(tint && tint->navBarTintColor);
    EXPECT_EQ(*tint->navBarTintColor, QColor(0x53, 0x6D, 0x8B));
    // Only a whole text is a skin.
    EXPECT_FALSE(SkinText::read(R"({"navbartintcolor":"#536D8B"} {"logo":""})"));
}

TEST(SkinTextTest, ImageTextsCarryTheirScale) {
    const std::string hex = pngHex(40, 20);
    struct Case {
        std::string text;
        double scale;  // 0: no image
    };
    // The scale is the prefix divided by ten, dropping the remainder, and at least one: 25 gives
    // 2, 15 gives 1, and 5, -20 and "abc" are raised to 1. Anything after a second semicolon is
    // ignored. No image comes from an odd number of digits, a character that is no digit, an empty
    // text or bytes that are not a whole picture.
    const std::vector<Case> cases = {
        {"20;" + hex, 2.0},
        {"25;" + hex, 2.0},
        {"30;" + hex + ";ignored", 3.0},
        {hex, 1.0},
        {"15;" + hex, 1.0},
        // A prefix below ten gives no scale below one.
        {"5;" + hex, 1.0},
        {"-20;" + hex, 1.0},
        {"abc;" + hex, 1.0},
        {"20;" + hex + "0", 0},
        {"20;" + hex.substr(0, hex.size() - 2) + "ZZ", 0},
        {"20;", 0},
        {"20;89504E47", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        // The hexadecimal text is long, so only its start, where the cases differ most, goes into
        // the trace.
        SCOPED_TRACE(c.text.substr(0, 12));
        const ui::Image image = SkinText::imageFromText(c.text);
        if (c.scale == 0) {
            EXPECT_TRUE(image.isNull());
            continue;
        }
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.scale(), c.scale);
        // The pixels stay 40 x 20 at each scale; only the size in points shrinks.
        EXPECT_EQ(image.pixels().size(), QSize(40, 20));
    }
    // Lower-case digits decode as well.
    std::string lower = hex;
    // The cast comes first because tolower is undefined for a negative char.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(SkinText::imageFromText(lower).isNull());

    // An image text that does not decode empties its field.
    QXRozodeVazSkin skin;
    ASSERT_TRUE(
        skin.loadFromJson(R"({"logo":"20;)" + hex + R"(","backgroundimage":")" + hex + R"("})"));
    EXPECT_EQ(skin.logo().scale(), 2.0);
    // 40 x 20 pixels at scale 2 are 20 x 10 points, while the background has no prefix and keeps
    // its pixel size.
    EXPECT_EQ(skin.logo().size(), QSize(20, 10));
    EXPECT_EQ(skin.backgroundImage().size(), QSize(40, 20));
    // The second text names only the logo, so the background image of the first load stays. A
    // named image that can't be decoded is cleared, not left at its old value.
    ASSERT_TRUE(skin.loadFromJson(R"({"logo":"20;XYZ"})"));
    EXPECT_TRUE(skin.logo().isNull());
    EXPECT_FALSE(skin.backgroundImage().isNull());
}

TEST(SkinTextTest, TextThatIsNoSkinGivesTheBuiltInSkin) {
    // An array, a string and a number are valid JSON, yet they fail like broken text, since a skin
    // must be an object.
    for (const std::string text : {"", "not json", "[1,2]", "\"text\"", "{\"skinname\":", "17"}) {
        SCOPED_TRACE(text);
        QXRozodeVazSkin skin;
        skin.setSkinName("Before");
        EXPECT_FALSE(skin.loadFromJson(text));
        expectBuiltIn(skin);
        EXPECT_EQ(skin.skinName(), "Before");
    }
    // A later skin text sets only what it names over the built-in values.
    QXRozodeVazSkin skin;
    // Fills in the built-in values first, so that the text has something to override: the
    // background turns red and the text colour keeps its built-in value.
    skin.loadDazodozSkin();
    ASSERT_TRUE(skin.loadFromJson(R"({"backgroundcolor":"#FF0000"})"));
    EXPECT_EQ(skin.backgroundColor().color(), QColor(Qt::red));
    EXPECT_EQ(skin.infoBarTextColor().color(), QXUIUtil::profileColorMain15());
}

// --- Loading: built-in skin, cache and shipped skins ---------------------------------

class SkinLoadingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Drops calls still queued in the main loop, which could otherwise run during this test.
        MainLoop::main().resetForTesting();
        bundle = sandbox.root() / "bundle";
        fs::create_directories(bundle);
        ResourceFolder::setPath(bundle);
        // The bundle's images are the shipped ones.
        fs::create_directory_symlink(shippedResources() / "images", bundle / "images");
    }
    // Undoes what a test changed for the whole process, including a screen scale it set, so the
    // next test doesn't depend on the order they run in.
    void TearDown() override {
        MainLoop::main().resetForTesting();
        ResourceFolder::resetPath();
        UIUtil::resetForTesting();
    }

    // Passes no manager, so nothing can be asked of a server: the skin comes from the cache, from
    // a shipped file or from the built-in values.
    std::shared_ptr<QXRozodeVazSkin> load(std::int64_t merchant, std::int64_t skinId) {
        return QXRozodeVazSkin::initWithMerchantId(merchant, skinId, nullptr, owner,
                                                   &SkinOwner::skinLoaded);
    }

    TemporarySandbox sandbox;
    fs::path bundle;
    std::shared_ptr<SkinOwner> owner = std::make_shared<SkinOwner>();
};

TEST_F(SkinLoadingTest, PairZeroIsBuiltInAndTellsTheOwnerLater) {
    // A decoy: if the pair 0, 0 were looked up like the others, the skin would be named "shipped".
    writeText(bundle / "0_0.skin", R"({"skinname":"shipped"})");
    const auto skin = load(0, 0);
    EXPECT_TRUE(skin->loaded());
    // The skin is ready at once, but the owner is told only when the main loop runs, so the caller
    // already holds the skin by then.
    EXPECT_EQ(owner->told, 0);
    expectBuiltIn(*skin);
    EXPECT_EQ(skin->skinName(), std::nullopt);
    // The built-in pair is settled before the cache is touched, so not even the folder is created.
    EXPECT_FALSE(fs::exists(cacheFile("")));
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(owner->told, 1);
    // The owner is let go once told.
    EXPECT_EQ(skin->target(), nullptr);
    // Only the test's own reference is left. A skin that kept its owner would keep it alive for as
    // long as the skin itself.
    EXPECT_EQ(owner.use_count(), 1);
}

TEST_F(SkinLoadingTest, CachedFileOfThePairIsRead) {
    fs::create_directories(cacheFile(""));
    writeText(cacheFile("7_0.skin"), "{\"skinname\":\"Bl\xE5 \xC6ske\",\"infobuttontype\":1}");
    // The file name is the merchant, an underscore and the skin, so this one, with the two ids
    // swapped, must not be picked for 7, 0.
    writeText(cacheFile("0_7.skin"), R"({"skinname":"wrong pair"})");
    const auto skin = load(7, 0);
    EXPECT_TRUE(skin->loaded());
    EXPECT_EQ(skin->merchantID(), 7);
    EXPECT_EQ(skin->skinID(), 0);
    // The file's single bytes \xE5 and \xC6 have been turned into the text encoding used in
    // memory.
    EXPECT_EQ(skin->skinName(), "Blå Æske");
    EXPECT_EQ(skin->infoButtonType(), 3);
    // Only the named keys: nothing of the built-in skin.
    EXPECT_TRUE(skin->backgroundColor().isNull());
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(owner->told, 1);

    // An empty cache file counts as no skin text.
    writeText(cacheFile("12_3.skin"), "");
    const auto empty = load(12, 3);
    expectBuiltIn(*empty);
    EXPECT_EQ(QXRozodeVazSkin::cacheFileName(12, 3), "12_3.skin");
    // A negative id keeps its sign in the file name.
    EXPECT_EQ(QXRozodeVazSkin::cacheFileName(-1, 40), "-1_40.skin");
}

TEST_F(SkinLoadingTest, ShippedSkinsSeedTheCacheByScreenScale) {
    // Pair 5, 1 ships in both forms, 6, 2 only plain and 8, 1 only as skin2x. At scale 2 the
    // skin2x file wins and is stored under the plain .skin name; at 1 and 3 those files are passed
    // over, so 8, 1 is missing there. The text file is never copied.
    writeText(bundle / "5_1.skin", R"({"skinname":"single"})");
    writeText(bundle / "5_1.skin2x", R"({"skinname":"double"})");
    writeText(bundle / "6_2.skin", R"({"skinname":"six"})");
    writeText(bundle / "8_1.skin2x", R"({"skinname":"eight"})");
    writeText(bundle / "notes.txt", "x");
    struct Case {
        double scale;
        std::string fiveOne;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {2.0, "double", {"5_1.skin", "6_2.skin", "8_1.skin"}},
        {3.0, "single", {"5_1.skin", "6_2.skin"}},
        {1.0, "single", {"5_1.skin", "6_2.skin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Seeding happens only when the folder is missing, so it is removed before each scale.
        fs::remove_all(cacheFile(""));
        UIUtil::setScreenScaleForTesting(c.scale);
        const auto skin = load(5, 1);
        EXPECT_EQ(skin->skinName(), c.fiveOne);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(cacheFile(""))) {
            files.push_back(entry.path().filename().string());
        }
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        // The folder is open to its owner alone, with no rights for group or others.
        EXPECT_EQ(fs::status(cacheFile("")).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    // A cache folder that exists is not seeded again.
    fs::remove(cacheFile("6_2.skin"));
    load(5, 1);
    EXPECT_FALSE(fs::exists(cacheFile("6_2.skin")));
}

TEST_F(SkinLoadingTest, OnlyASkinTextFromTheServerIsCached) {
    fs::create_directories(cacheFile(""));
    // Constructed without ids, the skin stands for the pair 0, 0, so its cache file would be
    // 0_0.skin. The reply is handed straight to the callback, with no request behind it.
    QXRozodeVazSkin skin;
    skin.skinDataRequestCallback("<html>busy</html>");
    expectBuiltIn(skin);
    // No reply at all is handled like the busy page: nothing is written, so a later load can ask
    // again.
    skin.skinDataRequestCallback(std::nullopt);
    EXPECT_FALSE(fs::exists(cacheFile("0_0.skin")));
    // In memory as the reply field gives it; on disk in ISO 8859-1.
    skin.skinDataRequestCallback("{\"skinname\":\"Nær\"}");
    EXPECT_EQ(skin.skinName(), "Nær");
    EXPECT_EQ(readText(cacheFile("0_0.skin")), "{\"skinname\":\"N\xE6r\"}");
}

// --- Loading from the server -----------------------------------------------------------

// A fresh sandbox and request queue against the simulated service, whose skins are those
// of merchant 1234 (skin 7) and merchant 12 (skin 3).
class SkinServerTest : public SkinLoadingTest {
  protected:
    // The order matters: the environment comes first because its resource folder is used below,
    // and the base SetUp sets the resource path to its own bundle, so the path of the service's
    // folder has to be set after it.
    void SetUp() override {
        env = std::make_unique<TestServiceEnvironment>();
        SkinLoadingTest::SetUp();
        fs::create_directory_symlink(shippedResources() / "images",
                                     env->resourceFolder() / "images");
        ResourceFolder::setPath(env->resourceFolder());
        // The queue and the shared request instance outlive a test, so both start empty here.
        QXSRequest::resetQueueForTesting();
        RequestInstance::sharedInstance().resetForTesting();
        manager = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
    }
    // Takes things down against the order of use: first the requests, then the manager they go
    // through, and the simulated service last.
    void TearDown() override {
        QXSRequest::resetQueueForTesting();
        manager.reset();
        RequestInstance::sharedInstance().resetForTesting();
        SkinLoadingTest::TearDown();
        env.reset();
    }

    // Like load, but with a manager, so a pair that is not in the cache is requested from the
    // simulated service.
    std::shared_ptr<QXRozodeVazSkin> fetch(std::int64_t merchant, std::int64_t skinId) {
        return QXRozodeVazSkin::initWithMerchantId(merchant, skinId, manager, owner,
                                                   &SkinOwner::skinLoaded);
    }
    // Runs until the skin's owner has been told and the queue is empty.
    ::testing::AssertionResult told(int times) {
        // Waits for both conditions, as the owner may be told while the request is still being
        // closed. The count must match exactly, so a surplus call fails too, and the time limit
        // turns a hang into a message.
        if (MainLoop::main().runUntil(
                [&] { return owner->told == times && !QXSRequest::hasUnfinishedRequests(); },
                kEventBound)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the skin's owner was told " << owner->told << " times, not " << times
               << (QXSRequest::hasUnfinishedRequests() ? ", and a request is still open" : "");
    }
    // Counts everything the service has received so far, so tests compare the difference from a
    // value taken beforehand.
    std::size_t posts() const { return env->server().requests().size(); }

    std::unique_ptr<TestServiceEnvironment> env;
    std::shared_ptr<QXSDazodozSecureManager> manager;
};

TEST_F(SkinServerTest, ServerSkinIsCachedAsSentAndReadFromTheCacheAfter) {
    UIUtil::setScreenScaleForTesting(2.0);
    const std::size_t before = posts();
    const auto skin = fetch(1234, 7);
    // Nothing is cached for this pair, so the skin comes back unfinished, with its request under
    // way; both change once the reply is in.
    EXPECT_FALSE(skin->loaded());
    EXPECT_NE(skin->skinDataRequest(), nullptr);
    ASSERT_TRUE(told(1));
    EXPECT_EQ(posts() - before, 1u);
    EXPECT_TRUE(skin->loaded());
    EXPECT_EQ(skin->skinDataRequest(), nullptr);
    EXPECT_EQ(skin->skinName(), "Rørvik Sparebank");
    EXPECT_EQ(skin->navBarTintColor(), QColor(0x1B, 0x5E, 0x20));
    EXPECT_EQ(skin->backgroundColor().color(), QColor(0xF1, 0xF8, 0xE9));
    EXPECT_EQ(skin->infoBarTextColor().color(), QColor(Qt::white));
    EXPECT_TRUE(skin->isCobrandedSkin());
    EXPECT_FALSE(skin->useToolbar());
    EXPECT_EQ(skin->infoButtonType(), 3);
    EXPECT_EQ(skin->logo().scale(), 2.0);
    // In points: at scale 2 the picture sent is 48 x 16 pixels.
    EXPECT_EQ(skin->logo().size(), QSize(24, 8));
    EXPECT_TRUE(skin->backgroundImage().isNull());

    // The file holds the text as the service sent it, in ISO 8859-1.
    const std::string cached = readText(cacheFile("1234_7.skin"));
    // The ø is the single byte \xF8, so the file is not in the encoding the name has in memory.
    EXPECT_TRUE(cached.starts_with("{\"skinname\":\"R\xF8rvik Sparebank\","));
    EXPECT_NE(cached.find(",\"logo\":\"20;89504E47"), std::string::npos);

    const auto again = fetch(1234, 7);
    // Loaded before the main loop has run, which only the cache can do. The owner is still told
    // later, and the number of posts stays at one.
    EXPECT_TRUE(again->loaded());
    EXPECT_EQ(again->skinName(), "Rørvik Sparebank");
    EXPECT_EQ(again->logo().scale(), 2.0);
    ASSERT_TRUE(told(2));
    EXPECT_EQ(posts() - before, 1u);
}

TEST_F(SkinServerTest, ServerSendsImagesForTheScreenScale) {
    UIUtil::setScreenScaleForTesting(3.0);
    const auto skin = fetch(12, 3);
    ASSERT_TRUE(told(1));
    EXPECT_EQ(skin->skinName(), "Kvitt");
    EXPECT_EQ(skin->infoButtonType(), 4);
    EXPECT_TRUE(skin->useToolbar());
    EXPECT_EQ(skin->logo().scale(), 3.0);
    // The same 24 x 8 points as at scale 2, but now made of 72 x 24 pixels: the service chose a
    // larger picture, marked by the prefix 30 in the cached text.
    EXPECT_EQ(skin->logo().size(), QSize(24, 8));
    ASSERT_TRUE(skin->backgroundColor().isPattern());
    EXPECT_EQ(skin->backgroundColor().patternImage().size(), QSize(4, 4));
    EXPECT_NE(readText(cacheFile("12_3.skin")).find(",\"logo\":\"30;"), std::string::npos);
}

TEST_F(SkinServerTest, ServerErrorGivesTheBuiltInSkinAndIsAskedAgain) {
    const std::size_t before = posts();
    const auto skin = fetch(99, 1);
    ASSERT_TRUE(told(1));
    expectBuiltIn(*skin);
    EXPECT_FALSE(fs::exists(cacheFile("99_1.skin")));

    const auto again = fetch(99, 1);
    EXPECT_FALSE(again->loaded());
    ASSERT_TRUE(told(2));
    expectBuiltIn(*again);
    // One post for each fetch, as the first left nothing in the cache.
    EXPECT_EQ(posts() - before, 2u);
}

TEST_F(SkinServerTest, NoConnectionGivesTheBuiltInSkin) {
    TestFault fault;
    fault.kind = TestFault::Kind::DropConnection;
    // Enough for more than one attempt, so a repeated request would meet the dropped connection as
    // well.
    fault.remaining = 10;
    env->server().injectFault(fault);
    const auto skin = fetch(1234, 7);
    ASSERT_TRUE(told(1));
    expectBuiltIn(*skin);
    EXPECT_FALSE(fs::exists(cacheFile("1234_7.skin")));
}

TEST_F(SkinServerTest, SkinReleasedInFlightTellsNobody) {
    const std::size_t before = posts();
    auto skin = fetch(1234, 7);
    ASSERT_NE(skin->skinDataRequest(), nullptr);
    // The test holds the last reference, so the skin is destroyed while its request is open. The
    // request must still end by itself, without telling the owner or writing a cache file.
    skin.reset();
    EXPECT_TRUE(
        MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound))
        << "the released skin's request did not end";
    // Lets calls that are already queued run first; otherwise a late one would escape the check
    // that nobody was told.
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(owner->told, 0);
    EXPECT_FALSE(fs::exists(cacheFile("1234_7.skin")));
    // The request may be stopped before it reaches the service or after, so either no post or one
    // is right.
    EXPECT_LE(posts() - before, 1u);
    // The queue goes on.
    const auto next = fetch(12, 3);
    // A single call, which belongs to the second skin: the abandoned request neither blocks the
    // queue nor reports late.
    ASSERT_TRUE(told(1));
    EXPECT_EQ(next->skinName(), "Kvitt");
}

// --- The standard background ---------------------------------------------------------------

TEST(SkinBackgroundTest, PhoneShowsTheBackgroundImage) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    ui::ImageView* background = QXRozodeVazSkin::backgroundImageView(screen->view()->rect());
    ui::addSubview(screen->view(), background);
    ui.settle();
    EXPECT_EQ(background->geometry(), screen->view()->rect());
    EXPECT_EQ(ui::autoresizingMask(background), 18u);
    EXPECT_EQ(background->image().size(), QSize(375, 667));
    EXPECT_TRUE(QXRozodeVazSkin::standardBackgroundColor().isPattern());
    // The profile's blue, darkening downwards.
    const QImage shot = ui.screenshot();
    // Samples one point near the top and one near the bottom of the same column. The top must be
    // close to the profile colour, while the bottom only has to be darker, so the exact gradient
    // is left open.
    const QColor top = shot.pixelColor(10, 60);
    const QColor bottom = shot.pixelColor(10, shot.height() - 10);
    EXPECT_TRUE(nearColour(top, QXUIUtil::profileColorMain(), 40)) << top.name().toStdString();
    EXPECT_LT(bottom.lightness(), top.lightness());
    ui.snapshot("skin-background");
}

TEST(SkinBackgroundTest, PadTakesTheImageOfItsOrientation) {
    UiHarness ui(UiHarness::pad());
    // The orientation is read when the view is made, so it is set before each call, together with
    // a frame of the matching shape.
    QXUIUtil::setGlobalInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft);
    // The view is never added to a parent that would delete it, so the test owns it.
    std::unique_ptr<ui::ImageView> landscape(
        QXRozodeVazSkin::backgroundImageView(QRect(0, 0, 1024, 768)));
    QXUIUtil::setGlobalInterfaceOrientation(ui::InterfaceOrientation::Portrait);
    std::unique_ptr<ui::ImageView> portrait(
        QXRozodeVazSkin::backgroundImageView(QRect(0, 0, 768, 1024)));
    // Both views keep the image they were made with, so the global orientation can be put back
    // before the sizes are checked.
    QXUIUtil::resetOrientationForTesting();
    EXPECT_EQ(landscape->image().size(), QSize(1024, 768));
    EXPECT_EQ(portrait->image().size(), QSize(768, 1024));
}
