/*
 * Pins the wire format of VizMessage to single bytes, and how message classes map their members
 * onto it. A message is a nine-byte header followed by fields, each a four-byte big-endian length
 * and its content, known only by position. A nested message is a complete frame inside a field; a
 * list is a frame whose field 0 holds the count and whose later fields hold the elements. Tests
 * set numbered fields directly or fill members of small VazaMsg subclasses, generate, and often
 * parse the bytes into a fresh object. Malformed fields are expected to read as absent or default
 * values, not to fail the parse.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>

#include "AllocationCounter.h"
#include "VazaMsg.h"
#include "VazaMsgCreator.h"
#include "VizMessage.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;

// A small message class in the catalogue's pattern: one field of every kind.
class SampleElementMsg : public VazaMsg {
  public:
    SampleElementMsg() : VazaMsg(200) {}
    std::int32_t number = 0;

  protected:
    // One mapping serves both directions: generating reads the member into field 0, and parsing
    // writes field 0 back into the member.
    void mapFields(VizFieldMap& map) override { map.intField(0, number); }
};

class SampleMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 201;
    SampleMsg() : VazaMsg(kType) {}

    std::optional<Bytes> raw;
    bool flag = false;
    std::uint8_t byte = 0;
    std::int32_t counter = 0;
    std::int64_t amount = 0;
    std::optional<VizDate> when;
    std::optional<std::string> name;
    std::optional<SampleElementMsg> nested;
    std::optional<VizArray<SampleElementMsg>> elements;

  protected:
    // The numbers are wire positions, so changing one changes the format. The byte-for-byte test
    // below writes its expected fields in this same order.
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, raw);
        map.boolField(1, flag);
        map.byteField(2, byte);
        map.intField(3, counter);
        map.longField(4, amount);
        map.dateField(5, when);
        map.stringField(6, name);
        map.vizField(7, nested);
        map.vizArrayField(8, elements);
    }
};

// A text, and the same kind of message nested and in a list.
class TextMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 202;
    TextMsg() : VazaMsg(kType) {}
    std::optional<std::string> text;
    // A class cannot hold an object of its own type by value, so the nested message sits behind a
    // pointer.
    std::shared_ptr<TextMsg> inner;
    std::optional<VizArray<TextMsg>> list;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, text);
        // vizField needs an optional value, so the pointed-to message is copied into a local one.
        // The copy runs outward only: a message parsed into nestedValue does not reach inner.
        std::optional<TextMsg> nestedValue;
        if (inner) nestedValue = *inner;
        map.vizField(1, nestedValue);
        map.vizArrayField(2, list);
    }
};

// EXPECT is used because ASSERT cannot return from a function with a result. The buffer is
// therefore returned even when generation failed, and the caller's comparison still runs.
Bytes generated(VizMessage& message) {
    EXPECT_TRUE(message.generateMessage());
    return message.messageBuffer();
}

// Builds the expected bytes by hand: marker, length, version 1, type, subtype and a zero byte. The
// length leaves out the marker and itself but counts the other four header bytes, so an empty body
// gives 4 in a nine-byte frame and an eight-byte body gives 12 in a frame of 17.
Bytes frame(std::uint8_t type, std::uint8_t subType, const Bytes& body) {
    Bytes result{0xAB};
    const Bytes length = VizMessage::intToBytes(static_cast<std::int32_t>(body.size() + 4));
    result.insert(result.end(), length.begin(), length.end());
    result.insert(result.end(), {0x01, type, subType, 0x00});
    result.insert(result.end(), body.begin(), body.end());
    return result;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(VizMessage, EmptyMessageIsTheNineByteHeader) {
    VizMessage message(0x8E, 1);
    EXPECT_EQ(generated(message), (Bytes{0xAB, 0, 0, 0, 4, 1, 0x8E, 1, 0}));
}

TEST(VizMessage, MessageMadeWithoutHeaderStillGeneratesWholeHeader) {
    VizMessage message;
    message.setIntFieldNumber(0, 7);
    // Version, type and subtype stay 0, but the marker and length are still filled in. The length
    // 12 is four header bytes, a four-byte prefix and the four-byte value.
    EXPECT_EQ(generated(message), (Bytes{0xAB, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 7}));
}

// Position is a field's only identity, so fields 0 and 1 must go out as zero lengths to keep the
// value in place 2. Such a filler does not count as existing, and getFieldLength leaves out the
// prefix.
TEST(VizMessage, FieldsBelowTheHighestSetOneGoOutEmpty) {
    VizMessage message(5, 1);
    message.setFieldNumber(2, Bytes{0x11, 0x22});
    EXPECT_EQ(generated(message), frame(5, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0x11, 0x22}));
    EXPECT_FALSE(message.exists(0));
    EXPECT_EQ(message.getFieldLength(2), 2u);
}

TEST(VizMessage, DateIsRoundedToTheNearestMillisecond) {
    VizMessage message(1, 1);
    // 1250.4 ms goes down to 1250, and the exact half in the next line, 1250.5 ms, goes up to
    // 1251. Truncation would give 1250 for both.
    message.setDateFieldNumber(0, VizDate{1250400us});
    message.setDateFieldNumber(1, VizDate{1250500us});
    // A missing date is stored as -1, and reading -1 as a date gives the epoch, so the two cannot
    // be told apart through getDateFieldNumber.
    message.setDateFieldNumber(2, std::nullopt);
    EXPECT_EQ(message.getLongFieldNumber(0), 1250);
    EXPECT_EQ(message.getLongFieldNumber(1), 1251);
    EXPECT_EQ(message.getLongFieldNumber(2), -1);
    EXPECT_EQ(message.getDateFieldNumber(0), VizDate{1250ms});
    EXPECT_EQ(message.getDateFieldNumber(2), VizDate{});
}

TEST(VizMessage, EmptyAndMissingTextBothGoOutEmptyAndReadAsNoText) {
    VizMessage message(1, 1);
    message.setStringFieldNumber(0, std::string());
    message.setStringFieldNumber(1, std::nullopt);
    // The text goes out in ISO 8859-1, one byte a character, so the length is 6 although the UTF-8
    // string has 8 bytes.
    message.setStringFieldNumber(2, "Bl\u00e5b\u00e6r");  // "Blåbær"
    const Bytes bytes = generated(message);
    EXPECT_EQ(bytes,
              frame(1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 'B', 'l', 0xE5, 'b', 0xE6, 'r'}));
    VizMessage parsed;
    ASSERT_TRUE(parsed.initializeVizMsg(bytes));
    // Both fields have length 0 on the wire, so the difference between an empty and a missing text
    // is lost once the message is parsed.
    EXPECT_EQ(parsed.getStringFieldNumber(0), std::nullopt);
    EXPECT_EQ(parsed.getStringFieldNumber(1), std::nullopt);
    EXPECT_EQ(parsed.getStringFieldNumber(2), "Bl\u00e5b\u00e6r");
}

// A text ISO 8859-1 cannot hold ("€") is never sent as something else: wherever it sits,
// the message does not generate and its buffer keeps only the header.
TEST(VizMessage, TextOutsideLatin1FailsGeneration) {
    const std::string euro = "\u20ac";
    TextMsg inner;
    inner.text = euro;
    struct Case {
        const char* where;
        std::function<void(TextMsg&)> fill;
    };
    const Case cases[] = {
        {"a text field", [&](TextMsg& m) { m.text = euro; }},
        {"a nested message", [&](TextMsg& m) { m.inner = std::make_shared<TextMsg>(inner); }},
        {"a list element",
         [&](TextMsg& m) {
             // The unsendable text is in the second element, behind a good one, so the failure has
             // to carry over from a later element to the whole message.
             m.list = std::vector<TextMsg>(2);
             (*m.list)[1].text = "ok " + euro;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        TextMsg message;
        c.fill(message);
        EXPECT_FALSE(message.generateMessage());
        EXPECT_FALSE(message.isGenerated());
        EXPECT_EQ(message.messageBuffer(), frame(TextMsg::kType, 1, {}));
    }

    // Set directly, the field refuses the text and holds the message back until it is
    // set again.
    VizMessage message(1, 1);
    EXPECT_FALSE(message.setStringFieldNumber(0, euro));
    EXPECT_FALSE(message.exists(0));
    EXPECT_FALSE(message.generateMessage());
    EXPECT_TRUE(message.setStringFieldNumber(0, "Euro"));
    EXPECT_EQ(generated(message), frame(1, 1, {0, 0, 0, 4, 'E', 'u', 'r', 'o'}));

    // Here the text is a mapped member. It is read again at each generation, so correcting the
    // member is enough and the earlier failure does not stick.
    TextMsg mended;
    mended.text = euro;
    EXPECT_FALSE(mended.generateMessage());
    mended.text = "EUR";
    EXPECT_EQ(generated(mended), frame(TextMsg::kType, 1, {0, 0, 0, 3, 'E', 'U', 'R'}));
}

// What each kind reads for a field that is absent, empty, too short, too long or odd.
TEST(VizMessage, TypedDefaults) {
    struct Case {
        const char* what;
        std::optional<Bytes> field;
        bool boolValue;
        std::uint8_t byteValue;
        std::int32_t intValue;
        std::int64_t longValue;
    };
    // A byte reads the first byte, an int the first four and a long the first eight; extra bytes
    // are ignored. Six bytes 0, 0, 1, 0, 9, 9 therefore give the int 256. With too few bytes the
    // results are 255, 0 and -1 in that order. A bool is not a test for nonzero, as the single
    // byte 2 reads as false.
    const Case cases[] = {
        {"absent", std::nullopt, false, 255, 0, -1},
        {"one byte 1", Bytes{1}, true, 1, 0, -1},
        {"one byte 2", Bytes{2}, false, 2, 0, -1},
        {"three bytes", Bytes{0, 0, 1}, false, 0, 0, -1},
        {"four bytes", Bytes{0xFF, 0xFF, 0xFF, 0xFE}, false, 0xFF, -2, -1},
        {"six bytes", Bytes{0, 0, 1, 0, 9, 9}, false, 0, 256, -1},
        {"eight bytes", Bytes{0, 0, 0, 0, 0, 0, 1, 0}, false, 0, 0, 256},
        {"nine bytes", Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 7}, false, 0x80,
         std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VizMessage message(1, 1);
        // The bytes are set untyped and sent through a generated frame, so the getters are tested
        // on what the parser stored.
        message.setFieldNumber(0, c.field);
        VizMessage parsed;
        ASSERT_TRUE(parsed.initializeVizMsg(generated(message)));
        EXPECT_EQ(parsed.getBoolFieldNumber(0), c.boolValue);
        EXPECT_EQ(parsed.getByteFieldNumber(0), c.byteValue);
        EXPECT_EQ(parsed.getIntFieldNumber(0), c.intValue);
        EXPECT_EQ(parsed.getLongFieldNumber(0), c.longValue);
        // A field too short for a long reads as -1, the mark for a missing date, and so becomes
        // the epoch. Eight-byte values are left out because they can be real dates.
        if (c.longValue == -1) {
            EXPECT_EQ(parsed.getDateFieldNumber(0), VizDate{});
        }
    }
}

// VizDate counts in ticks finer than a millisecond, so scaling these limits up would overflow a
// signed 64-bit count. The range has to be checked before the conversion.
TEST(VizMessage, DatesBeyondWhatATimePointHoldsReadAsTheEpoch) {
    VizMessage message(1, 1);
    message.setLongFieldNumber(0, std::numeric_limits<std::int64_t>::max());
    message.setLongFieldNumber(1, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(message.getDateFieldNumber(0), VizDate{});
    EXPECT_EQ(message.getDateFieldNumber(1), VizDate{});
}

// The header alone is a valid message. It has no fields at all, which differs from one empty
// field, and its body is absent instead of an empty byte string.
TEST(VizMessage, NineByteFrameHasNoFields) {
    VizMessage message;
    ASSERT_TRUE(message.initializeVizMsg(Bytes{0xAB, 0, 0, 0, 4, 1, 3, 1, 0}));
    EXPECT_EQ(message.getNumberOfFields(), 0u);
    EXPECT_EQ(message.getType(), 3);
    EXPECT_EQ(message.getBody(), std::nullopt);
}

// Frames a peer could send to break the parser. Each must parse, read nothing outside
// the buffer (the sanitizer build checks that) and give the fields listed.
TEST(VizMessage, HostileFramesParseSafely) {
    struct Case {
        const char* what;
        Bytes body;
        std::vector<std::optional<Bytes>> fields;
    };
    // A length past the end gives one absent field and ends the parse, since the start of a next
    // field is unknown. A negative length is taken as empty with only its four bytes used up, so
    // the second field, 5, is still found. One to three leftover bytes cannot hold a length and
    // count as one absent field.
    const Case cases[] = {
        {"length past the end", {0, 0, 0, 9, 1, 2, 3}, {std::nullopt}},
        {"huge length", {0x7F, 0xFF, 0xFF, 0xFF, 1}, {std::nullopt}},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 5}, {std::nullopt, Bytes{5}}},
        {"good field then overrun", {0, 0, 0, 1, 7, 0x80, 0, 0, 0}, {Bytes{7}, std::nullopt}},
        {"one trailing byte", {0, 0, 0, 1, 7, 0}, {Bytes{7}, std::nullopt}},
        {"two trailing bytes", {0, 0, 0, 1, 7, 0, 0}, {Bytes{7}, std::nullopt}},
        {"three trailing bytes", {0, 0, 0, 1, 7, 0, 0, 1}, {Bytes{7}, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VizMessage message;
        // A bad field does not make the parse return false, so callers cannot use the result to
        // learn that fields were cut off.
        ASSERT_TRUE(message.initializeVizMsg(frame(9, 1, c.body)));
        EXPECT_EQ(message.fields(), c.fields);
    }
}

// Every slot within the count keeps its place: one that is empty, too short to be a
// frame, or left out at the frame's end reads as an empty element.
TEST(VizMessage, ArraySlotsKeepTheirPlaces) {
    // The list is built by hand as a plain message: the count goes in field 0 and element i in
    // field i + 1. Field 2 is skipped and so goes out empty, and field 3 gets a single byte, too
    // short for a header.
    VizMessage array(0, 0);
    SampleElementMsg first;
    first.number = 1;
    array.setVizFieldNumber(1, first);
    array.setFieldNumber(3, Bytes{0xAB});
    SampleElementMsg fourth;
    fourth.number = 4;
    array.setVizFieldNumber(4, fourth);

    struct Case {
        std::int32_t count;
        std::vector<std::int32_t> numbers;  // 0 for an empty element
    };
    const Case cases[] = {
        {4, {1, 0, 0, 4}},
        {5, {1, 0, 0, 4, 0}},  // slot 5 is not in the frame
        {2, {1, 0}},           // slots past the count are not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        array.setIntFieldNumber(0, c.count);
        SampleMsg message;
        // Field 8 is set directly while the elements member stays empty. The test relies on
        // generation leaving such a field as it was set.
        message.setVizFieldNumber(8, array);
        SampleMsg parsed;
        ASSERT_TRUE(parsed.initializeVizMsg(generated(message)));
        ASSERT_TRUE(parsed.elements.has_value());
        std::vector<std::int32_t> numbers;
        for (const SampleElementMsg& element : *parsed.elements) numbers.push_back(element.number);
        EXPECT_EQ(numbers, c.numbers);
        // An empty element also has number 0, so only holds() separates it from a real one. With a
        // count of 2, index 2 is past the end of the list and must also give false.
        EXPECT_TRUE(parsed.elements->holds(0));
        EXPECT_FALSE(parsed.elements->holds(1));
        EXPECT_FALSE(parsed.elements->holds(2));
    }

    // A count no frame of this size could hold stops at the slots its bytes could.
    array.setIntFieldNumber(0, 0x7FFFFFFF);
    SampleMsg message;
    message.setVizFieldNumber(8, array);
    SampleMsg parsed;
    ASSERT_TRUE(parsed.initializeVizMsg(generated(message)));
    ASSERT_TRUE(parsed.elements.has_value());
    // Each slot takes at least its four-byte length, which bounds the list. Here the array is 68
    // bytes: header 9, count field 8, two elements of 21, an empty slot of 4 and the one-byte slot
    // of 5. The list may thus have 4 to 17 elements.
    const std::size_t arrayBytes = message.getFieldLength(8);
    EXPECT_LE(parsed.elements->size(), arrayBytes / 4);
    ASSERT_GE(parsed.elements->size(), 4u);
    EXPECT_EQ((*parsed.elements)[3].number, 4);
}

// A reply whose card list claims 2^31 - 1 cards in a quarter of a million empty slots
// (4 bytes each) may cost only a small multiple of its own size to parse, however large
// the list's elements are in memory: the slots keep their places, as empty cards.
TEST(VizMessage, ArrayOfEmptySlotsCostsASmallMultipleOfTheReply) {
    constexpr std::size_t kSlots = 250'000;
    // A frame of 17 bytes with its length still 0 and the count in its only field. The empty slots
    // are appended next, as zero lengths, and the length is filled in once the size is known.
    Bytes array = {VizMessage::kMarker, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 4, 0x7F, 0xFF, 0xFF, 0xFF};
    array.resize(array.size() + 4 * kSlots, 0);
    // The marker and the length itself, five bytes, are not counted: 1,000,017 bytes give
    // 1,000,012.
    const Bytes length = VizMessage::intToBytes(static_cast<std::int32_t>(array.size() - 5));
    std::copy(length.begin(), length.end(), array.begin() + 1);
    Bytes body(4 * 8, 0);  // fields 0 to 7 empty
    body = concat({body, VizMessage::intToBytes(static_cast<std::int32_t>(array.size())), array});
    const Bytes reply = frame(VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg::kType, 1, body);

    std::unique_ptr<VazaMsg> parsed;
    std::size_t allocated = 0;
    {
        // The counter lives in its own block so that it spans the parse and not the building of
        // the reply. Its value is copied out before it is destroyed.
        AllocationCounter counter;
        parsed = VazaMsgCreator::parseMsg(reply, std::nullopt);
        allocated = counter.bytes();
    }
    // The factory returns the base type, so the cast also proves that it chose the class by the
    // type code in the header.
    const auto* session =
        dynamic_cast<const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg*>(parsed.get());
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->paymentCards.has_value());
    // Every slot the frame holds is a card in its place, each an empty one.
    ASSERT_EQ(session->paymentCards->size(), kSlots);
    EXPECT_FALSE(session->paymentCards->holds(kSlots - 1));
    EXPECT_EQ((*session->paymentCards)[kSlots - 1].cardNumber, std::nullopt);
    // The reply is 1,000,062 bytes, so the limit comes to about 16 bytes a slot. Building a full
    // card object for every slot would not fit in that.
    EXPECT_LE(allocated, 4 * reply.size());
}

// Zero and negative counts both give an absent list, not an empty one, so code that reads elements
// has to test for a value first.
TEST(VizMessage, ArrayCountBelowOneGivesNoList) {
    for (std::int32_t count : {0, -1}) {
        VizMessage array(0, 0);
        array.setIntFieldNumber(0, count);
        SampleMsg message;
        message.setVizFieldNumber(8, array);
        SampleMsg parsed;
        ASSERT_TRUE(parsed.initializeVizMsg(generated(message)));
        EXPECT_FALSE(parsed.elements.has_value()) << count;
    }
}

TEST(VizMessage, PatternGeneratesEveryKindByteForByte) {
    SampleMsg message;
    message.raw = Bytes{0xDE, 0xAD};
    message.flag = true;
    message.byte = 0x7F;
    message.counter = -2;
    // The eight bytes all differ, so a wrong byte order shows up in the comparison.
    message.amount = 0x0102030405060708;
    message.when = VizDate{1ms};
    message.name = "ok";
    message.nested = SampleElementMsg();
    message.nested->number = 3;
    message.elements = std::vector<SampleElementMsg>(3);
    for (int i = 0; i < 3; ++i) (*message.elements)[static_cast<std::size_t>(i)].number = i + 10;

    // A nested message keeps its full header, 17 bytes in all here, and its field length counts
    // that header too.
    const Bytes nested = frame(200, 1, {0, 0, 0, 4, 0, 0, 0, 3});
    Bytes array = frame(0, 0, {0, 0, 0, 4, 0, 0, 0, 3});
    for (std::uint8_t n = 10; n < 13; ++n) {
        const Bytes element = frame(200, 1, {0, 0, 0, 4, 0, 0, 0, n});
        // Appending leaves the length in the array's header at 12, its value for the count field
        // alone.
        array = concat(
            {array, VizMessage::intToBytes(static_cast<std::int32_t>(element.size())), element});
    }
    // The nine old header bytes are dropped and the rest framed again. The body is 8 bytes of
    // count and three elements of 21, 71 in all, so the new length is 75.
    array = frame(0, 0, Bytes(array.begin() + 9, array.end()));  // recompute its length
    const Bytes expected =
        frame(SampleMsg::kType, 1,
              concat({{0, 0, 0, 2, 0xDE, 0xAD},
                      {0, 0, 0, 1, 1},
                      {0, 0, 0, 1, 0x7F},
                      {0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFE},
                      {0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8},
                      {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1},
                      {0, 0, 0, 2, 'o', 'k'},
                      VizMessage::intToBytes(static_cast<std::int32_t>(nested.size())),
                      nested,
                      VizMessage::intToBytes(static_cast<std::int32_t>(array.size())),
                      array}));
    EXPECT_EQ(generated(message), expected);

    SampleMsg parsed;
    ASSERT_TRUE(parsed.initializeVizMsg(expected));
    EXPECT_EQ(parsed.raw, message.raw);
    EXPECT_TRUE(parsed.flag);
    EXPECT_EQ(parsed.byte, 0x7F);
    EXPECT_EQ(parsed.counter, -2);
    EXPECT_EQ(parsed.amount, 0x0102030405060708);
    EXPECT_EQ(parsed.when, VizDate{1ms});
    EXPECT_EQ(parsed.name, "ok");
    ASSERT_TRUE(parsed.nested.has_value());
    EXPECT_EQ(parsed.nested->number, 3);
    ASSERT_TRUE(parsed.elements.has_value());
    ASSERT_EQ(parsed.elements->size(), 3u);
    EXPECT_EQ((*parsed.elements)[2].number, 12);

    // Generating after a parse reproduces the frame, and generating twice is stable.
    EXPECT_EQ(generated(parsed), expected);
    EXPECT_EQ(generated(parsed), expected);
}

TEST(VizMessage, AbsentNestedAndArrayFieldsReadAsNothing) {
    SampleMsg parsed;
    ASSERT_TRUE(parsed.initializeVizMsg(frame(SampleMsg::kType, 1, {})));
    EXPECT_FALSE(parsed.nested.has_value());
    EXPECT_FALSE(parsed.elements.has_value());
    EXPECT_FALSE(parsed.name.has_value());
    // The member starts as 0, so 255 shows that parsing overwrites members with the default for an
    // absent field and does not leave them untouched.
    EXPECT_EQ(parsed.byte, 255);
}

TEST(VizMessage, HeaderAccessors) {
    VizMessage message;
    // Fewer than nine bytes are refused and the buffer stays empty. In the longer input below, the
    // first nine are taken and the trailing 0x55 is dropped.
    EXPECT_FALSE(message.setMessageHeader(Bytes{0xAB, 0, 0}));
    EXPECT_EQ(message.getMessageLength(), 0u);
    ASSERT_TRUE(message.setMessageHeader(Bytes{0xAB, 0, 0, 0, 4, 1, 0x7F, 0, 0, 0x55}));
    EXPECT_EQ(message.getMessageLength(), 9u);
    EXPECT_EQ(message.getType(), 0x7F);
    message.setVersion(2);
    message.setSubType(3);
    EXPECT_EQ(message.getVersion(), 2);
    EXPECT_EQ(message.getSubType(), 3);
    // The static forms read raw bytes without a message object. The type is at index 6 and the
    // subtype at index 7, so seven bytes hold the first but not the second.
    EXPECT_EQ(VizMessage::getType(Bytes{0xAB, 0, 0, 0, 4, 1, 0x7F}), 0x7F);
    EXPECT_EQ(VizMessage::getSubType(Bytes{0xAB, 0, 0, 0, 4, 1, 0x7F}), std::nullopt);
}

TEST(RawBufferMsg, ReadsAndWritesStayInsideTheBuffer) {
    RawBufferMsg buffer;
    buffer.appendBuffer(Bytes{1, 2, 3});
    // Reading past the end gives 0, the same as a stored zero, while writing there is refused and
    // does not grow the buffer.
    EXPECT_EQ(buffer.getMessageByte(3), 0);
    EXPECT_FALSE(buffer.setMessageByte(3, 9));
    // Both ends of an interval are included, so 1 to 2 is two bytes. An end past the buffer or
    // before the start gives no value instead of a shortened one.
    EXPECT_EQ(buffer.getMessageByteInterval(1, 2), (Bytes{2, 3}));
    EXPECT_EQ(buffer.getMessageByteInterval(2, 3), std::nullopt);
    EXPECT_EQ(buffer.getMessageByteInterval(2, 1), std::nullopt);
    EXPECT_FALSE(buffer.setMessageByteByInterval(4, 6, Bytes{9, 9}));  // value too short
    EXPECT_EQ(buffer.getMessageLength(), 3u);
    // Writing an interval may grow the buffer. The gap at index 3 is filled with 0, and the
    // surplus 10 is dropped because 4 to 5 takes two bytes.
    EXPECT_TRUE(buffer.setMessageByteByInterval(4, 5, Bytes{8, 9, 10}));
    EXPECT_EQ(buffer.messageBuffer(), (Bytes{1, 2, 3, 0, 8, 9}));
    EXPECT_EQ(buffer.description(), "RawBufferMsg:{bufferLen= 6}");
}

TEST(VizMessage, IntegerConversions) {
    EXPECT_EQ(VizMessage::intToBytes(-1), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(VizMessage::longToBytes(1), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
    // The first four bytes are read as a signed big-endian number and the 9 is ignored. Input that
    // is too short gives no value here; the defaults 0 and -1 come from the field getters.
    EXPECT_EQ(VizMessage::bytesToInt(Bytes{0x80, 0, 0, 1, 9}),
              std::numeric_limits<std::int32_t>::min() + 1);
    EXPECT_EQ(VizMessage::bytesToInt(Bytes{1, 2, 3}), std::nullopt);
    EXPECT_EQ(VizMessage::bytesToLong(Bytes{1, 2, 3, 4, 5, 6, 7}), std::nullopt);
}

}  // namespace
