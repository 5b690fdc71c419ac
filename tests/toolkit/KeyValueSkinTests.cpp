/*
 * Checks a skin that is a JSON object of keys and values: how its text is parsed, how colours,
 * images and numbers are read from it, and where the text comes from. A pair of merchant and skin
 * id is served from the shared cache, from shipped files or from the server, and the owner is told
 * through the main loop, so tests must run that loop before they count calls. The fixtures
 * redirect process-wide state, such as the resource folder and screen scale, and put it back
 * afterwards. The screen scale has to be set before a skin is loaded.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventWait.h"
#include "FileIO.h"
#include "Hexify.h"
#include "MainLoop.h"
#include "QXRozodeVazSkin.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSSkin.h"
#include "RequestInstance.h"
#include "ResourceFolder.h"
#include "SandboxFolders.h"
#include "SkinCache.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"
#include "UIUtil.h"

using namespace std::chrono_literals;

// Whoever owns a key/value skin: counts how often it was told.
struct KeyValueSkinOwner {
    // Adds up over all skins a test loads for this owner, so the expected numbers climb from one
    // load to the next.
    int told = 0;
    void skinLoaded() { ++told; }
};

namespace {

namespace kvfs = std::filesystem;

// The hexadecimal text of a PNG `width` x `height` pixels.
std::string keyValuePngHex(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x60, 0xA0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return stringByHexifyingData(
        ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()));
}

// Writes the string byte for byte, so "\xE5" ends up as the single byte 0xE5. Missing folders are
// created first, as the cache folder may not exist yet. A failed ASSERT_TRUE leaves only this
// helper, and the calling test goes on.
void writeLatin1(const kvfs::path& file, const std::string& latin1) {
    kvfs::create_directories(file.parent_path());
    ASSERT_TRUE(
        FileIO::writeFile(file, Bytes(latin1.begin(), latin1.end()), FileIO::WriteMode::InPlace));
}

kvfs::path cachedSkin(const std::string& name) {
    return SkinCache::folder() / name;
}

// Having no elements means an empty JSON object, not a null pointer. In cJSON `child` is the first
// member, so it is null when the object is empty.
bool hasNoElements(const QXSSkin& skin) {
    return cJSON_IsObject(skin.elements()) && skin.elements()->child == nullptr;
}

}  // namespace

// --- Look-ups --------------------------------------------------------------------------

TEST(KeyValueSkinTest, LooksUpColoursImagesAndNumbersByKey) {
    const std::string hex = keyValuePngHex(8, 6);
    QXSSkin skin;
    // The "20;" prefix gives an image scale 2.0, and bare hexadecimal text gives 1.0. Hexadecimal
    // digits need no escaping, so the text can be pasted straight into the JSON.
    ASSERT_TRUE(skin.loadWithJSON("{\"tint\":\"#102030\",\"tile\":\"pattern(20;" + hex +
                                  ")\",\"notcolour\":\"zz\",\"numbercolour\":5,"
                                  "\"logo\":\"20;" +
                                  hex + "\",\"plainlogo\":\"" + hex +
                                  "\",\"badlogo\":\"20;XYZ\","
                                  "\"one\":1,\"fraction\":1.9,\"negative\":-2.5,\"zero\":0,"
                                  "\"yes\":true,\"no\":false,\"text\":\"5\",\"huge\":1e30,"
                                  "\"tiny\":-1e30,\"nothing\":null,\"MixedCase\":7}"));
    EXPECT_EQ(skin.getColorWithKey("tint").color(), QColor(0x10, 0x20, 0x30));
    ASSERT_TRUE(skin.getColorWithKey("tile").isPattern());
    EXPECT_EQ(skin.getColorWithKey("tile").patternImage().scale(), 2.0);
    // A text that is no colour, a number, a null and a missing key all end in the same null
    // colour.
    for (const char* key : {"notcolour", "numbercolour", "nothing", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(skin.getColorWithKey(key).isNull());
    }
    EXPECT_EQ(skin.getImageWithKey("logo").scale(), 2.0);
    // Sizes are in points: 8 x 6 pixels at scale 2.0 make 4 x 3.
    EXPECT_EQ(skin.getImageWithKey("logo").size(), QSize(4, 3));
    EXPECT_EQ(skin.getImageWithKey("plainlogo").scale(), 1.0);
    for (const char* key : {"badlogo", "one", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(skin.getImageWithKey(key).isNull());
    }

    struct Case {
        const char* key;
        std::int64_t integer;
    };
    // Fractions are cut towards zero, so 1.9 gives 1 and -2.5 gives -2. A text is not parsed, so
    // "5" gives 0. Values beyond 64 bits stop at the limits; converting such a double directly
    // would be undefined behaviour in C++.
    const std::vector<Case> numbers = {
        {"one", 1},
        {"fraction", 1},
        {"negative", -2},
        {"zero", 0},
        {"yes", 1},
        {"no", 0},
        {"text", 0},
        {"nothing", 0},
        {"absent", 0},
        {"huge", std::numeric_limits<std::int64_t>::max()},
        {"tiny", std::numeric_limits<std::int64_t>::min()},
        // Keys match without regard to case, as in every skin text.
        {"mixedcase", 7},
        {"ONE", 1},
    };
    for (const Case& c : numbers) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(skin.getIntegerWithKey(c.key), c.integer);
        EXPECT_EQ(skin.getBoolWithKey(c.key), c.integer != 0);
    }
    // A null value counts as present although it reads as 0, so this is the way to tell it from a
    // missing key.
    EXPECT_TRUE(skin.containsKey("nothing"));
    EXPECT_TRUE(skin.containsKey("TEXT"));
    EXPECT_FALSE(skin.containsKey("absent"));
}

TEST(KeyValueSkinTest, EachTextReplacesTheElementsAndNoSkinLeavesNone) {
    QXSSkin skin;
    EXPECT_TRUE(hasNoElements(skin));
    ASSERT_TRUE(skin.loadWithJSON(R"({"first":1})"));
    ASSERT_TRUE(skin.loadWithJSON(R"({"second":2})"));
    EXPECT_FALSE(skin.containsKey("first"));
    EXPECT_EQ(skin.getIntegerWithKey("second"), 2);
    // Covers texts that are not JSON, an object that is cut off, and valid JSON whose top level is
    // an array, a string or a number.
    for (const std::string text : {"", "not json", "[1,2]", "\"text\"", "{\"a\":", "17"}) {
        SCOPED_TRACE(text);
        // Loaded again in each round so that the bad text has something to clear; without this,
        // the rounds after the first would start out empty and prove nothing.
        ASSERT_TRUE(skin.loadWithJSON(R"({"second":2})"));
        EXPECT_FALSE(skin.loadWithJSON(text));
        EXPECT_TRUE(hasNoElements(skin));
        EXPECT_FALSE(skin.containsKey("second"));
    }
    // Counts as loaded although it has no elements, so `loaded()` does not promise that any key
    // can be found.
    const auto builtIn = QXSSkin::initWithDazodozSkin();
    EXPECT_TRUE(builtIn->loaded());
    EXPECT_TRUE(hasNoElements(*builtIn));
}

// --- Loading ----------------------------------------------------------------------------

class KeyValueSkinLoadingTest : public ::testing::Test {
  protected:
    // The main loop is reset first so that work left over from an earlier test cannot run in this
    // one. The bundle starts out empty, and each test writes the shipped files it needs.
    void SetUp() override {
        MainLoop::main().resetForTesting();
        bundle = sandbox.root() / "bundle";
        kvfs::create_directories(bundle);
        ResourceFolder::setPath(bundle);
    }
    // The resource folder and screen scale are process-wide and would leak into later tests. The
    // sandbox is a member, so it is still there while this runs and is destroyed afterwards.
    void TearDown() override {
        MainLoop::main().resetForTesting();
        ResourceFolder::resetPath();
        UIUtil::resetForTesting();
    }

    // Passes no manager, so the tests using this cover only the sources that need no server.
    std::shared_ptr<QXSSkin> load(std::int64_t merchant, std::int64_t skinId) {
        return QXSSkin::initWithMerchantId(merchant, skinId, nullptr, owner,
                                           &KeyValueSkinOwner::skinLoaded);
    }

    TemporarySandbox sandbox;
    kvfs::path bundle;
    std::shared_ptr<KeyValueSkinOwner> owner = std::make_shared<KeyValueSkinOwner>();
};

TEST_F(KeyValueSkinLoadingTest, PairZeroHasNoElementsAndTellsTheOwnerLater) {
    // This file is there to be ignored: the empty result below shows that pair zero is not looked
    // up in the bundle.
    writeLatin1(bundle / "0_0.skin", R"({"skinname":"shipped"})");
    const auto skin = load(0, 0);
    EXPECT_TRUE(skin->loaded());
    EXPECT_TRUE(hasNoElements(*skin));
    EXPECT_FALSE(kvfs::exists(SkinCache::folder()));
    // The owner is not called from inside the load, so the caller already holds the returned skin
    // when `skinLoaded` arrives.
    EXPECT_EQ(owner->told, 0);
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(owner->told, 1);
    EXPECT_EQ(skin->target(), nullptr);
    // Only the fixture's own reference is left: after telling its owner, the skin must let go of
    // it, or an owner that keeps its skin would form a cycle that is never freed.
    EXPECT_EQ(owner.use_count(), 1);
}

TEST_F(KeyValueSkinLoadingTest, TheSharedCacheIsSeededAndReadByPair) {
    writeLatin1(bundle / "5_1.skin", R"({"skinname":"single"})");
    // At scale 2.0 this file must win over the plain one, which is why the name read back is
    // "double".
    writeLatin1(bundle / "5_1.skin2x", R"({"skinname":"double"})");
    UIUtil::setScreenScaleForTesting(2.0);
    const auto seeded = load(5, 1);
    EXPECT_TRUE(seeded->loaded());
    EXPECT_EQ(seeded->mId(), 5);
    EXPECT_EQ(seeded->sId(), 1);
    ASSERT_NE(cJSON_GetObjectItem(seeded->elements(), "skinname"), nullptr);
    EXPECT_STREQ(cJSON_GetObjectItem(seeded->elements(), "skinname")->valuestring, "double");

    // Merchant 7 with skin 0 is a pair of its own; the file is ISO 8859-1.
    writeLatin1(cachedSkin("7_0.skin"), "{\"name\":\"Bl\xE5\",\"flag\":1}");
    // A decoy with the ids swapped: if the two were mixed up when the file name is built, `flag`
    // would read as false.
    writeLatin1(cachedSkin("0_7.skin"), R"({"flag":0})");
    const auto cached = load(7, 0);
    EXPECT_TRUE(cached->getBoolWithKey("flag"));
    EXPECT_STREQ(cJSON_GetObjectItem(cached->elements(), "name")->valuestring, "Blå");
    // The merchant skin reads the same file.
    const auto merchant =
        QXRozodeVazSkin::initWithMerchantId(7, 0, nullptr, owner, &KeyValueSkinOwner::skinLoaded);
    EXPECT_TRUE(merchant->loaded());

    // An empty file is no skin text.
    writeLatin1(cachedSkin("12_3.skin"), "");
    // The test's only handle to this skin is gone at the end of the statement, yet its owner is
    // still told: four loads, four calls.
    EXPECT_TRUE(hasNoElements(*load(12, 3)));
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(owner->told, 4);
}

TEST_F(KeyValueSkinLoadingTest, ShippedSkinsByNameFollowTheScreenScale) {
    writeLatin1(bundle / "partner.skin", R"({"which":1})");
    writeLatin1(bundle / "partner.skin2x", R"({"which":2})");
    writeLatin1(bundle / "retina.skin2x", R"({"which":2})");
    writeLatin1(bundle / "latin.skin", "{\"name\":\"N\xE6r\"}");
    struct Case {
        std::optional<std::string> name;
        double scale;
        std::int64_t which;  // 0: no elements
    };
    // Only scale 2.0 looks at the skin2x file. At 3.0 "partner" gets its plain file, and "retina",
    // which has none, gets no elements.
    const std::vector<Case> cases = {
        {"partner", 2.0, 2}, {"partner", 3.0, 1}, {"partner", 1.0, 1},    {"retina", 2.0, 2},
        {"retina", 3.0, 0},  {"missing", 2.0, 0}, {std::nullopt, 2.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("(none)") + " at " + std::to_string(c.scale));
        UIUtil::setScreenScaleForTesting(c.scale);
        const auto skin = QXSSkin::initFromBundleWithName(c.name);
        EXPECT_TRUE(skin->loaded());
        // The requested name is kept even when no file was found for it.
        EXPECT_EQ(skin->skinName(), c.name);
        EXPECT_EQ(skin->getIntegerWithKey("which"), c.which);
        if (c.which == 0) {
            EXPECT_TRUE(hasNoElements(*skin));
        }
    }
    // The last round left the scale at 2.0 and "latin" has no skin2x file, so this load also shows
    // the fall-back to the plain one.
    const auto latin = QXSSkin::initFromBundleWithName("latin");
    EXPECT_STREQ(cJSON_GetObjectItem(latin->elements(), "name")->valuestring, "Nær");
    // Shipped skins by name never touch the cache.
    EXPECT_FALSE(kvfs::exists(SkinCache::folder()));
}

// --- Loading from the server -------------------------------------------------------------

// A fresh sandbox and request queue against the simulated service, whose skins are those
// of merchant 1234 (skin 7) and merchant 12 (skin 3).
class KeyValueSkinServerTest : public KeyValueSkinLoadingTest {
  protected:
    // The resource folder is set after the base SetUp because that one points it at its own empty
    // bundle; in the other order the service's folder would be lost. The manager is created last,
    // once the queue and the request instance are fresh.
    void SetUp() override {
        env = std::make_unique<TestServiceEnvironment>();
        KeyValueSkinLoadingTest::SetUp();
        ResourceFolder::setPath(env->resourceFolder());
        QXSRequest::resetQueueForTesting();
        RequestInstance::sharedInstance().resetForTesting();
        manager = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
    }
    // Requests are dropped first, while the manager and the server they use still exist; the
    // server environment goes last.
    void TearDown() override {
        QXSRequest::resetQueueForTesting();
        manager.reset();
        RequestInstance::sharedInstance().resetForTesting();
        KeyValueSkinLoadingTest::TearDown();
        env.reset();
    }

    std::shared_ptr<QXSSkin> fetch(std::int64_t merchant, std::int64_t skinId) {
        return QXSSkin::initWithMerchantId(merchant, skinId, manager, owner,
                                           &KeyValueSkinOwner::skinLoaded);
    }
    // Waits for the exact total since the test began, not for that many more. Waiting for the
    // queue to empty as well makes the post count final when this returns true.
    bool told(int times) {
        return MainLoop::main().runUntil(
            [&] { return owner->told == times && !QXSRequest::hasUnfinishedRequests(); },
            kEventBound);
    }
    // Counts all requests the server has received, so tests note the number at the start and
    // compare differences.
    std::size_t posts() const { return env->server().requests().size(); }

    std::unique_ptr<TestServiceEnvironment> env;
    std::shared_ptr<QXSDazodozSecureManager> manager;
};

TEST_F(KeyValueSkinServerTest, ServerSkinIsCachedForBothSkinModels) {
    UIUtil::setScreenScaleForTesting(2.0);
    const std::size_t before = posts();
    const auto skin = fetch(1234, 7);
    // Nothing is cached for this pair yet, so the skin comes back unfinished and holds its request
    // until the answer has been handled.
    EXPECT_FALSE(skin->loaded());
    EXPECT_NE(skin->skinDataRequest(), nullptr);
    ASSERT_TRUE(told(1));
    EXPECT_EQ(posts() - before, 1u);
    EXPECT_EQ(skin->skinDataRequest(), nullptr);
    EXPECT_EQ(skin->getColorWithKey("navbartintcolor").color(), QColor(0x1B, 0x5E, 0x20));
    EXPECT_EQ(skin->getColorWithKey("infobartextcolor").color(), QColor(Qt::white));
    EXPECT_EQ(skin->getIntegerWithKey("infobuttontype"), 1);
    EXPECT_TRUE(skin->getBoolWithKey("iscobrandedskin"));
    // Present but false, which `getBoolWithKey` alone could not tell from missing.
    EXPECT_TRUE(skin->containsKey("logoastoolbar"));
    EXPECT_FALSE(skin->getBoolWithKey("logoastoolbar"));
    EXPECT_EQ(skin->getImageWithKey("logo").scale(), 2.0);
    EXPECT_EQ(skin->getImageWithKey("logo").size(), QSize(24, 8));
    EXPECT_STREQ(cJSON_GetObjectItem(skin->elements(), "skinname")->valuestring,
                 "Rørvik Sparebank");
    EXPECT_TRUE(kvfs::exists(cachedSkin("1234_7.skin")));

    // Both skin models read the pair from the cache now.
    const auto again = fetch(1234, 7);
    // A cached pair is complete as soon as the call returns, before the main loop runs.
    EXPECT_TRUE(again->loaded());
    EXPECT_EQ(again->getImageWithKey("logo").scale(), 2.0);
    const auto merchant = QXRozodeVazSkin::initWithMerchantId(1234, 7, manager, owner,
                                                              &KeyValueSkinOwner::skinLoaded);
    EXPECT_TRUE(merchant->loaded());
    EXPECT_EQ(merchant->skinName(), "Rørvik Sparebank");
    // One fetch and two cache reads make three calls, while the server has still seen a single
    // post.
    ASSERT_TRUE(told(3));
    EXPECT_EQ(posts() - before, 1u);

    // And the other way round: what the merchant skin fetched, this one finds.
    const auto kvitt =
        QXRozodeVazSkin::initWithMerchantId(12, 3, manager, owner, &KeyValueSkinOwner::skinLoaded);
    ASSERT_TRUE(told(4));
    const auto cachedKvitt = fetch(12, 3);
    EXPECT_TRUE(cachedKvitt->loaded());
    EXPECT_TRUE(cachedKvitt->getColorWithKey("backgroundcolor").isPattern());
    EXPECT_EQ(posts() - before, 2u);
}

TEST_F(KeyValueSkinServerTest, ServerErrorOrNoConnectionLeavesNoElementsAndNothingCached) {
    const std::size_t before = posts();
    const auto refused = fetch(99, 1);
    ASSERT_TRUE(told(1));
    // A refused skin is finished too: `loaded()` says that the attempt is over, not that it
    // brought any elements.
    EXPECT_TRUE(refused->loaded());
    EXPECT_TRUE(hasNoElements(*refused));
    EXPECT_FALSE(kvfs::exists(cachedSkin("99_1.skin")));
    // The refusal was not stored, so the same pair asks the server again and the post count
    // reaches two.
    const auto again = fetch(99, 1);
    EXPECT_FALSE(again->loaded());
    ASSERT_TRUE(told(2));
    EXPECT_EQ(posts() - before, 2u);

    TestFault fault;
    fault.kind = TestFault::Kind::DropConnection;
    fault.remaining = 10;
    env->server().injectFault(fault);
    // The service does have this pair, so the empty result can only come from the dropped
    // connection. The owner is told in this case as well.
    const auto offline = fetch(1234, 7);
    ASSERT_TRUE(told(3));
    EXPECT_TRUE(hasNoElements(*offline));
    EXPECT_FALSE(kvfs::exists(cachedSkin("1234_7.skin")));
}

TEST_F(KeyValueSkinServerTest, OnlyAnObjectFromTheServerIsCachedAndAReleasedSkinHearsNothing) {
    // The folder exists beforehand, so a missing file below means that the answer was turned down,
    // not that there was nowhere to write it.
    kvfs::create_directories(SkinCache::folder());
    QXSSkin direct;
    direct.skinDataRequestCallback("<html>busy</html>");
    direct.skinDataRequestCallback(std::nullopt);
    EXPECT_FALSE(kvfs::exists(cachedSkin("0_0.skin")));
    direct.skinDataRequestCallback("{\"name\":\"Nær\"}");
    // The answer arrives as UTF-8, where "æ" takes two bytes, and is stored as ISO 8859-1 with the
    // single byte 0xE6, the encoding in which cached skins are read.
    EXPECT_EQ(FileIO::readFile(cachedSkin("0_0.skin")),
              Bytes({'{', '"', 'n', 'a', 'm', 'e', '"', ':', '"', 'N', 0xE6, 'r', '"', '}'}));

    auto skin = fetch(1234, 7);
    ASSERT_NE(skin->skinDataRequest(), nullptr);
    // Releases the skin while its request is still under way; the answer must then neither reach
    // the owner nor be cached.
    skin.reset();
    EXPECT_TRUE(MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); },
                                          kEventBound));
    // The wait above stops once no request is open; this runs whatever is still queued, so that a
    // late call to the owner would be counted.
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(owner->told, 0);
    EXPECT_FALSE(kvfs::exists(cachedSkin("1234_7.skin")));
}
