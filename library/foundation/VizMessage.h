#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RawBufferMsg.h"
#include "SecretWipe.h"
#include "VizArray.h"

// A moment on the wire: milliseconds since 1970-01-01 00:00 UTC in a signed 64-bit field.
using VizDate = std::chrono::system_clock::time_point;

class VizFieldMap;

// Walks the fields of a frame in place, by the rules parseMessage reads them with:
// bytes past the end read as zero, a length below 1 is a field without value, and a
// length that overruns the frame gives a field without value and ends the walk.
// Copies and allocates nothing; the frame must outlive the reader.
class VizFieldReader {
  public:
    explicit VizFieldReader(ByteView frame);

    // The next field's bytes, empty for a field without value; false after the last.
    bool next(ByteView& field);
    // The bytes not walked yet.
    std::size_t remaining() const { return frame_.size() - offset_; }

  private:
    ByteView frame_;
    std::size_t offset_;
};

// The framed numbered-field container of every binary-service message:
//
//   AB | length of the rest (4, big-endian) | version | type | subtype | encoding |
//   field 0, field 1, ... each a signed 4-byte big-endian length and that many bytes.
//
// A field of length 0 carries no value. Parsing never fails: bytes that do not add up
// yield fewer or empty fields, and nothing is read outside the buffer.
//
// Concrete messages derive from it, declare their fields once in mapFields() and get
// generate and parse from here:
//
//     class VazaMid2ExampleReqMsg : public VazaMsg {
//     public:
//         VazaMid2ExampleReqMsg() : VazaMsg(kType) {}
//         std::int32_t counter = 0;
//         std::optional<std::string> name;
//     protected:
//         void mapFields(VizFieldMap& map) override {
//             map.intField(0, counter);
//             map.stringField(1, name);
//         }
//     };
class VizMessage : public RawBufferMsg {
  public:
    static constexpr std::size_t kHeaderLength = 9;
    // The signed big-endian length before each field's bytes.
    static constexpr std::size_t kFieldLengthBytes = 4;
    static constexpr std::uint8_t kMarker = 0xAB;

    using FieldList = std::vector<std::optional<Bytes>>;

    // An empty message that is about to receive a frame to parse.
    VizMessage() = default;
    // A message with the header AB 00 00 00 00 01 type subType 00 and no fields.
    VizMessage(std::uint8_t type, std::uint8_t subType);
    // Fields, like the frame, are wiped when they are replaced and when the message ends.
    ~VizMessage() override;
    VizMessage(const VizMessage&) = default;
    VizMessage& operator=(const VizMessage& other);
    VizMessage(VizMessage&&) = default;
    VizMessage& operator=(VizMessage&& other) noexcept;

    // Takes a copy of `frame` as the buffer and parses it.
    bool initializeVizMsg(ByteView frame);

    std::uint8_t getVersion() const { return getMessageByte(5); }
    void setVersion(std::uint8_t version) { setHeaderByte(5, version); }
    std::uint8_t getType() const { return getMessageByte(6); }
    std::uint8_t getSubType() const { return getMessageByte(7); }
    void setSubType(std::uint8_t subType) { setHeaderByte(7, subType); }
    std::uint8_t getEncoding() const { return getMessageByte(8); }

    // Type and subtype of a raw frame; no result when the frame is too short.
    static std::optional<std::uint8_t> getType(ByteView frame);
    static std::optional<std::uint8_t> getSubType(ByteView frame);

    // Everything after the header; no result for a buffer shorter than 10 bytes.
    std::optional<Bytes> getBody() const;

    // Overwrites bytes 0..8 with the first 9 bytes of `header`, growing a shorter
    // buffer. False, and nothing changed, when `header` is shorter than 9 bytes.
    bool setMessageHeader(ByteView header);

    // The field list: entry N is field N's bytes or no value.
    const FieldList& fields() const { return fields_; }
    void setFields(FieldList fields);
    std::size_t getNumberOfFields() const { return fields_.size(); }

    // Field N, or no value when it is past the list or empty.
    std::optional<Bytes> getFieldNumber(std::size_t index) const;
    // Sets field N; fields below it that were never set go out empty. Empty bytes
    // and no value are the same on the wire: no value.
    void setFieldNumber(std::size_t index, std::optional<Bytes> value);
    // Field N no longer holds generation back after a refused value (the field already
    // holds none): for a property that has since lost its value.
    void clearRefusedField(std::size_t index);
    bool exists(std::size_t index) const { return getFieldNumber(index).has_value(); }
    std::size_t getFieldLength(std::size_t index) const;

    // Typed fields. A getter of a field that is absent, or shorter than its kind,
    // gives the kind's default: Bool false, Byte 255, Int 0, Long -1, Date the epoch,
    // String no text. A longer field is read by its first bytes.
    void setBoolFieldNumber(std::size_t index, bool value);
    bool getBoolFieldNumber(std::size_t index) const;
    void setByteFieldNumber(std::size_t index, std::uint8_t value);
    std::uint8_t getByteFieldNumber(std::size_t index) const;
    void setIntFieldNumber(std::size_t index, std::int32_t value);
    std::int32_t getIntFieldNumber(std::size_t index) const;
    void setLongFieldNumber(std::size_t index, std::int64_t value);
    std::int64_t getLongFieldNumber(std::size_t index) const;
    // Milliseconds rounded to the nearest; no date is written as -1.
    void setDateFieldNumber(std::size_t index, const std::optional<VizDate>& date);
    // The epoch also for -1 and for values a date cannot hold.
    VizDate getDateFieldNumber(std::size_t index) const;
    // ISO 8859-1 on the wire; an empty text reads back as no text. A text that cannot
    // be written in ISO 8859-1 is refused: false, the field holds no value, and the
    // message does not generate until the field is set again.
    bool setStringFieldNumber(std::size_t index, const std::optional<std::string>& value);
    std::optional<std::string> getStringFieldNumber(std::size_t index) const;
    // The same for a secret text (a PIN, a card code): the field holds the only copy on this
    // side, which goes with the message; read back straight into a secret.
    bool setSecretStringFieldNumber(std::size_t index, const std::optional<SecretText>& value);
    std::optional<SecretText> getSecretStringFieldNumber(std::size_t index) const;

    // Generates `message` and stores its frame as field N. When the message cannot be
    // generated: false, the field holds no value, and this message does not generate
    // until the field is set again.
    bool setVizFieldNumber(std::size_t index, VizMessage& message);
    // Parses field N into `instance`; false when the field has no value or the parse
    // fails (the instance may then hold part of the field).
    bool getVizFieldNumber(std::size_t index, VizMessage& instance) const;

    // A nested frame of type 0, subtype 0: field 0 the Int count, fields 1..n the
    // elements' frames (a slot without an element as a fresh element's frame). An element
    // that cannot be generated fails the array, as setVizFieldNumber fails.
    template <class Element>
    bool setVizArrayFieldNumber(std::size_t index, VizArray<Element>& elements);
    // The elements of an array field, each slot in its place; no list when the field is
    // absent or its count is below 1. A slot that is empty, missing or does not parse as
    // an element reads as an empty element, which costs nothing. The count comes from the
    // peer: every slot takes at least the 4 bytes of its length, so the list stops at the
    // slots the array's remaining bytes could hold.
    template <class Element>
    std::optional<VizArray<Element>> getVizArrayFieldNumber(std::size_t index) const;

    // Rebuilds the buffer from the header and the fields, after filling the fields
    // from the message's properties. Always writes the whole 9-byte header. False, with
    // a log line and only the header in the buffer, while a field holds a value that
    // could not be written (a text outside ISO 8859-1, a nested message that failed):
    // such a message must not be sent.
    virtual bool generateMessage();
    // Rebuilds the field list from the buffer, then fills the message's properties.
    virtual bool parseMessage();

    bool isParsed() const { return isParsed_; }
    void setIsParsed(bool parsed) { isParsed_ = parsed; }
    bool isGenerated() const { return isGenerated_; }
    void setIsGenerated(bool generated) { isGenerated_ = generated; }

    // Big-endian two's complement conversions. The readers take the first 4 or 8
    // bytes and give no result for fewer.
    static Bytes intToBytes(std::int32_t value);
    static Bytes longToBytes(std::int64_t value);
    static std::optional<std::int32_t> bytesToInt(ByteView bytes);
    static std::optional<std::int64_t> bytesToLong(ByteView bytes);

    std::string description() const override;

    // The message's own class name, as descriptions and logs show it.
    std::string className() const;

  protected:
    // A concrete message names each field's number, kind and property here, once.
    virtual void mapFields(VizFieldMap& /*map*/) {}

    // The steps of generate and parse.
    void clearBody();
    void codeMessageLength();

  private:
    void setHeaderByte(std::size_t index, std::uint8_t value);
    // Empties field N and keeps generation from succeeding until it is set again.
    void markUnwritable(std::size_t index);

    FieldList fields_;
    // Fields whose value was refused; generation fails while any is listed.
    std::vector<std::size_t> unwritableFields_;
    bool isParsed_ = false;
    bool isGenerated_ = false;
};

// Moves a message's properties into its fields (generate) or out of them (parse), so
// that each message class declares its fields once.
class VizFieldMap {
  public:
    enum class Direction { Generate, Parse };

    VizFieldMap(VizMessage& message, Direction direction)
        : message_(message), direction_(direction) {}

    bool generating() const { return direction_ == Direction::Generate; }

    void rawField(std::size_t index, std::optional<Bytes>& value);
    void boolField(std::size_t index, bool& value);
    void byteField(std::size_t index, std::uint8_t& value);
    void intField(std::size_t index, std::int32_t& value);
    void longField(std::size_t index, std::int64_t& value);
    void dateField(std::size_t index, std::optional<VizDate>& value);
    void stringField(std::size_t index, std::optional<std::string>& value);
    // A PIN, card code or key: held by the message as a secret, which wipes itself when the
    // message goes or is moved from; on the wire the same as a string or raw field.
    void secretStringField(std::size_t index, std::optional<SecretText>& value);
    void secretRawField(std::size_t index, std::optional<SecretBytes>& value);

    template <class Message>
    void vizField(std::size_t index, std::optional<Message>& value) {
        if (generating()) {
            if (value) {
                message_.setVizFieldNumber(index, *value);
            } else {
                message_.clearRefusedField(index);
            }
            return;
        }
        Message nested;
        value = message_.getVizFieldNumber(index, nested)
                    ? std::optional<Message>(std::move(nested))
                    : std::nullopt;
    }

    template <class Element>
    void vizArrayField(std::size_t index, std::optional<VizArray<Element>>& value) {
        if (generating()) {
            if (value) {
                message_.setVizArrayFieldNumber(index, *value);
            } else {
                message_.clearRefusedField(index);
            }
            return;
        }
        value = message_.getVizArrayFieldNumber<Element>(index);
    }

  private:
    VizMessage& message_;
    const Direction direction_;
};

template <class Element>
bool VizMessage::setVizArrayFieldNumber(std::size_t index, VizArray<Element>& elements) {
    VizMessage array(0, 0);
    array.setIntFieldNumber(0, static_cast<std::int32_t>(elements.size()));
    // An element that fails is remembered by the array, whose generation then fails.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements.holds(i)) {
            array.setVizFieldNumber(i + 1, elements[i]);
        } else {
            Element empty;
            array.setVizFieldNumber(i + 1, empty);
        }
    }
    return setVizFieldNumber(index, array);
}

template <class Element>
std::optional<VizArray<Element>> VizMessage::getVizArrayFieldNumber(std::size_t index) const {
    if (index >= fields_.size() || !fields_[index]) return std::nullopt;
    const ByteView array = *fields_[index];
    ByteView field;
    VizFieldReader reader(array);
    if (!reader.next(field)) return std::nullopt;
    const std::int32_t count = bytesToInt(field).value_or(0);
    if (count < 1) return std::nullopt;

    const std::size_t slotCount = std::min<std::size_t>(static_cast<std::size_t>(count),
                                                        reader.remaining() / kFieldLengthBytes);
    VizArray<Element> elements;
    for (std::size_t slot = 0; slot < slotCount; ++slot) {
        if (!reader.next(field)) {
            // The frame ends before the count: the slots it leaves out are empty.
            elements.appendEmpty(slotCount - slot);
            break;
        }
        if (field.empty()) {
            elements.appendEmpty(1);
            continue;
        }
        Element element;
        element.setMessageBuffer(Bytes(field.begin(), field.end()));
        if (element.parseMessage()) {
            elements.push_back(std::move(element));
        } else {
            elements.appendEmpty(1);
        }
    }
    return elements;
}
