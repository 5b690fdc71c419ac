/*
 * Turns a message's numbered fields into a framed byte buffer and back. To generate, mapFields()
 * runs with a generating VizFieldMap that pushes properties through the typed setters into the
 * field list, from which header, fields and total length are then written. To parse,
 * VizFieldReader walks the buffer, the list is rebuilt, and the same mapFields() pulls the values
 * out. List and buffer are separate copies, so a changed field reaches the frame at the next
 * generateMessage(). A refused value leaves its index in a list that blocks generation until the
 * field is set again or cleared.
 */
#include "VizMessage.h"

#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <typeinfo>

#include "SecretWipe.h"
#include "TextEncoding.h"
#include "VAZLogger.h"

namespace {

// Dates travel as milliseconds; a date that a time point cannot hold reads as the epoch.
constexpr std::int64_t kNanosPerMilli = 1'000'000;
// Dividing first gives 9,223,372,036,854, the largest count whose nanoseconds still fit in 64
// bits: about 292 years on either side of 1970.
constexpr std::int64_t kLargestMillis = std::numeric_limits<std::int64_t>::max() / kNanosPerMilli;

std::int64_t millisecondsSinceEpoch(const VizDate& date) {
    const std::int64_t nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    // Division truncates toward zero and the remainder keeps the sign of the date, so at most one
    // adjustment below applies: 1,500,000 ns gives 1 with rest 500,000 and becomes 2, while
    // -1,500,000 ns becomes -2.
    std::int64_t millis = nanos / kNanosPerMilli;
    const std::int64_t rest = nanos % kNanosPerMilli;
    // Round half away from zero, like rounding the seconds value times 1000.
    if (rest >= kNanosPerMilli / 2) ++millis;
    if (rest <= -kNanosPerMilli / 2) --millis;
    return millis;
}

// A length as the frame writes it, without a buffer of its own.
std::array<std::uint8_t, 4> bigEndianWord(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
            static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

// Each value is wiped before clear(), which would release the memory with the bytes still in it.
void wipeFields(VizMessage::FieldList& fields) {
    for (auto& field : fields) wipeSecret(field);
    fields.clear();
}

std::string demangledName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it has to be released with free. On
    // failure the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

}  // namespace

VizMessage::VizMessage(std::uint8_t type, std::uint8_t subType) {
    // The four length bytes stay zero until codeMessageLength() fills them in during generation.
    messageBuffer_ = {kMarker, 0, 0, 0, 0, 1, type, subType, 0};
}

VizMessage::~VizMessage() {
    wipeFields(fields_);
}

VizMessage& VizMessage::operator=(const VizMessage& other) {
    // Without this check a self-assignment would wipe the very fields it is about to copy.
    if (this == &other) return *this;
    RawBufferMsg::operator=(other);
    wipeFields(fields_);
    fields_ = other.fields_;
    unwritableFields_ = other.unwritableFields_;
    isParsed_ = other.isParsed_;
    isGenerated_ = other.isGenerated_;
    return *this;
}

VizMessage& VizMessage::operator=(VizMessage&& other) noexcept {
    if (this == &other) return *this;
    // This takes the base part of `other`; its field list is still intact for the moves below.
    RawBufferMsg::operator=(std::move(other));
    wipeFields(fields_);
    fields_ = std::move(other.fields_);
    unwritableFields_ = std::move(other.unwritableFields_);
    isParsed_ = other.isParsed_;
    isGenerated_ = other.isGenerated_;
    return *this;
}

bool VizMessage::initializeVizMsg(ByteView frame) {
    setMessageBuffer(Bytes(frame.begin(), frame.end()));
    return parseMessage();
}

void VizMessage::setHeaderByte(std::size_t index, std::uint8_t value) {
    // A shorter buffer grows with zeros: setting version 2 on an empty one gives nine bytes that
    // are zero except byte 5. The marker stays zero too until clearBody() writes it.
    if (messageBuffer_.size() < kHeaderLength) messageBuffer_.resize(kHeaderLength, 0);
    messageBuffer_[index] = value;
}

// Reads byte 6 without looking at the marker or the length, so a result does not mean that the
// frame is well formed.
std::optional<std::uint8_t> VizMessage::getType(ByteView frame) {
    if (frame.size() <= 6) return std::nullopt;
    return frame[6];
}

std::optional<std::uint8_t> VizMessage::getSubType(ByteView frame) {
    if (frame.size() <= 7) return std::nullopt;
    return frame[7];
}

std::optional<Bytes> VizMessage::getBody() const {
    if (messageBuffer_.size() < kHeaderLength + 1) return std::nullopt;
    return Bytes(messageBuffer_.begin() + kHeaderLength, messageBuffer_.end());
}

bool VizMessage::setMessageHeader(ByteView header) {
    if (header.size() < kHeaderLength) return false;
    // The length bytes of `header` are copied as well and need not match this buffer; the next
    // generateMessage() recomputes them and keeps the copied version, type, subtype and encoding.
    return setMessageByteByInterval(0, kHeaderLength - 1, header.first(kHeaderLength));
}

std::optional<Bytes> VizMessage::getFieldNumber(std::size_t index) const {
    if (index >= fields_.size()) return std::nullopt;
    // The caller gets a copy of its own. getSecretStringFieldNumber() and getVizFieldNumber() read
    // the stored bytes in place instead.
    return fields_[index];
}

void VizMessage::setFields(FieldList fields) {
    wipeFields(fields_);
    fields_ = std::move(fields);
    unwritableFields_.clear();
}

void VizMessage::setFieldNumber(std::size_t index, std::optional<Bytes> value) {
    // Setting a field, even to no value, lifts an earlier refusal of it.
    std::erase(unwritableFields_, index);
    // Empty bytes are stored as no value, just as parseMessage() stores them: the Bool and Byte
    // getters read byte 0 of a present field without checking its size.
    if (value && value->empty()) value.reset();
    if (index < fields_.size()) {
        wipeSecret(fields_[index]);
        fields_[index] = std::move(value);
        return;
    }
    // Here `index` is at or past the end, so resize() cannot drop a field. With one field held,
    // setting field 3 adds fields 1 and 2 without value and then appends field 3. No value extends
    // the list too and goes out as a zero length.
    fields_.resize(index);
    fields_.push_back(std::move(value));
}

void VizMessage::clearRefusedField(std::size_t index) {
    std::erase(unwritableFields_, index);
}

void VizMessage::markUnwritable(std::size_t index) {
    // Must come before the push_back: setFieldNumber() removes the index from the refused list.
    // That also keeps an index from being listed twice.
    setFieldNumber(index, std::nullopt);
    unwritableFields_.push_back(index);
}

std::size_t VizMessage::getFieldLength(std::size_t index) const {
    const auto field = getFieldNumber(index);
    return field ? field->size() : 0;
}

void VizMessage::setBoolFieldNumber(std::size_t index, bool value) {
    setFieldNumber(index, Bytes{static_cast<std::uint8_t>(value ? 1 : 0)});
}

bool VizMessage::getBoolFieldNumber(std::size_t index) const {
    const auto field = getFieldNumber(index);
    // Only the byte 1 is true; 0xFF, for example, reads as false.
    return field && (*field)[0] == 1;
}

void VizMessage::setByteFieldNumber(std::size_t index, std::uint8_t value) {
    setFieldNumber(index, Bytes{value});
}

std::uint8_t VizMessage::getByteFieldNumber(std::size_t index) const {
    const auto field = getFieldNumber(index);
    // A stored 255 looks the same as an absent field here; exists() tells them apart.
    return field ? (*field)[0] : 0xFF;
}

void VizMessage::setIntFieldNumber(std::size_t index, std::int32_t value) {
    setFieldNumber(index, intToBytes(value));
}

std::int32_t VizMessage::getIntFieldNumber(std::size_t index) const {
    const auto field = getFieldNumber(index);
    return field ? bytesToInt(*field).value_or(0) : 0;
}

void VizMessage::setLongFieldNumber(std::size_t index, std::int64_t value) {
    setFieldNumber(index, longToBytes(value));
}

std::int64_t VizMessage::getLongFieldNumber(std::size_t index) const {
    const auto field = getFieldNumber(index);
    return field ? bytesToLong(*field).value_or(-1) : -1;
}

void VizMessage::setDateFieldNumber(std::size_t index, const std::optional<VizDate>& date) {
    // A date that rounds to one millisecond before the epoch is also written as -1, and so reads
    // back as the epoch.
    setLongFieldNumber(index, date ? millisecondsSinceEpoch(*date) : -1);
}

VizDate VizMessage::getDateFieldNumber(std::size_t index) const {
    const std::int64_t millis = getLongFieldNumber(index);
    // The range is checked before the conversion, whose multiplication into finer clock ticks
    // could otherwise overflow.
    if (millis == -1 || millis > kLargestMillis || millis < -kLargestMillis) return VizDate{};
    return VizDate{
        std::chrono::duration_cast<VizDate::duration>(std::chrono::milliseconds(millis))};
}

bool VizMessage::setStringFieldNumber(std::size_t index, const std::optional<std::string>& value) {
    if (!value) {
        setFieldNumber(index, std::nullopt);
        return true;
    }
    // An e-acute goes out as the single byte E9; a euro sign, which ISO 8859-1 lacks, is refused.
    // An empty text is accepted and stored as no value.
    auto latin1 = latin1FromText(*value);
    if (!latin1) {
        markUnwritable(index);
        return false;
    }
    setFieldNumber(index, std::move(latin1));
    return true;
}

std::optional<std::string> VizMessage::getStringFieldNumber(std::size_t index) const {
    const auto field = getFieldNumber(index);
    if (!field) return std::nullopt;
    return textFromLatin1(*field);
}

bool VizMessage::setSecretStringFieldNumber(std::size_t index,
                                            const std::optional<SecretText>& value) {
    if (!value) {
        setFieldNumber(index, std::nullopt);
        return true;
    }
    // Sized once from the text: no partial copy is left behind by a growing buffer.
    auto latin1 = latin1FromText(value->view());
    if (!latin1) {
        markUnwritable(index);
        return false;
    }
    setFieldNumber(index, std::move(latin1));
    return true;
}

std::optional<SecretText> VizMessage::getSecretStringFieldNumber(std::size_t index) const {
    if (index >= fields_.size() || !fields_[index]) return std::nullopt;
    const Bytes& field = *fields_[index];
    // The exact size is counted first, because the secret is filled in place. ISO 8859-1 codes
    // equal the first 256 Unicode code points, so a byte from 0x80 up takes two UTF-8 bytes: E9
    // becomes C0 | 3 = C3, then 80 | 29 = A9 (hex).
    std::size_t size = 0;
    for (std::uint8_t byte : field) size += byte < 0x80 ? 1 : 2;
    return SecretText::filled(size, [&field](char* text) {
        for (std::uint8_t byte : field) {
            if (byte < 0x80) {
                *text++ = static_cast<char>(byte);
            } else {
                *text++ = static_cast<char>(0xC0 | (byte >> 6));
                *text++ = static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
    });
}

bool VizMessage::setVizFieldNumber(std::size_t index, VizMessage& message) {
    // Generating rewrites the nested message's own fields and buffer. A failure marks the field at
    // each level it passes, so a refused text deep inside also stops the outermost frame.
    if (!message.generateMessage()) {
        markUnwritable(index);
        return false;
    }
    setFieldNumber(index, message.messageBuffer());
    return true;
}

bool VizMessage::getVizFieldNumber(std::size_t index, VizMessage& instance) const {
    if (index >= fields_.size() || !fields_[index]) return false;
    // The stored frame replaces the instance's whole buffer, header included; its type byte is not
    // compared with the one the instance had.
    instance.setMessageBuffer(*fields_[index]);
    return instance.parseMessage();
}

bool VizMessage::generateMessage() {
    VizFieldMap map(*this, VizFieldMap::Direction::Generate);
    // Runs before the refusal check, because the setters it calls both lift old refusals and
    // record new ones.
    mapFields(map);

    // Cleared before the check, so that a failed generation leaves no earlier frame in the buffer.
    clearBody();
    if (!unwritableFields_.empty()) {
        // The field's number only: the value may be a PIN or an answer.
        VAZLogger::error("%s not generated: field %zu cannot be written.", className().c_str(),
                         unwritableFields_.front());
        codeMessageLength();
        isGenerated_ = false;
        return false;
    }
    // Sized once, so that growing leaves no partial copy of the frame behind.
    std::size_t total = messageBuffer_.size();
    // The buffer already holds the 9 header bytes. A 4-byte field and one without value add 8 and
    // 4, giving 21.
    for (const auto& field : fields_) total += 4 + (field ? field->size() : 0);
    messageBuffer_.reserve(total);
    for (const auto& field : fields_) {
        const std::size_t length = field ? field->size() : 0;
        const std::array<std::uint8_t, 4> lengthBytes =
            bigEndianWord(static_cast<std::uint32_t>(length));
        appendBuffer(lengthBytes);
        if (field) appendBuffer(*field);
    }
    codeMessageLength();
    isGenerated_ = true;
    return true;
}

bool VizMessage::parseMessage() {
    wipeFields(fields_);
    unwritableFields_.clear();
    // The field count first, so the list is allocated once for what the frame holds.
    std::size_t count = 0;
    ByteView field;
    // This pass only counts; the second reader starts again at the first field.
    for (VizFieldReader reader(messageBuffer_); reader.next(field);) ++count;
    fields_.reserve(count);
    for (VizFieldReader reader(messageBuffer_); reader.next(field);) {
        // A field without value still takes an entry, so the fields after it keep their numbers.
        fields_.push_back(field.empty() ? std::nullopt
                                        : std::optional<Bytes>(Bytes(field.begin(), field.end())));
    }
    VizFieldMap map(*this, VizFieldMap::Direction::Parse);
    // Properties whose fields the frame lacks get their kind's default here, not the value of an
    // earlier parse.
    mapFields(map);
    isParsed_ = true;
    return true;
}

void VizMessage::clearBody() {
    // The kept header bytes are read out before the wipe destroys them. Those missing from a short
    // buffer become 0, so the result is a full 9-byte header.
    const std::uint8_t version = messageBuffer_.size() > 5 ? messageBuffer_[5] : 0;
    const std::uint8_t type = messageBuffer_.size() > 6 ? messageBuffer_[6] : 0;
    const std::uint8_t subType = messageBuffer_.size() > 7 ? messageBuffer_[7] : 0;
    const std::uint8_t encoding = messageBuffer_.size() > 8 ? messageBuffer_[8] : 0;
    wipeSecret(messageBuffer_);
    messageBuffer_ = {kMarker, 0, 0, 0, 0, version, type, subType, encoding};
}

void VizMessage::codeMessageLength() {
    if (messageBuffer_.size() < 5) return;
    // The marker and the length itself are not counted: a 21-byte frame carries 16, a bare header
    // 4.
    const auto length = bigEndianWord(static_cast<std::uint32_t>(messageBuffer_.size() - 5));
    std::copy(length.begin(), length.end(), messageBuffer_.begin() + 1);
}

VizFieldReader::VizFieldReader(ByteView frame)
    : frame_(frame),
      // A frame of the header alone, or one byte more, holds no field.
      offset_(frame.size() > VizMessage::kHeaderLength ? VizMessage::kHeaderLength : frame.size()) {
}

bool VizFieldReader::next(ByteView& field) {
    if (offset_ >= frame_.size()) return false;
    // Length bytes past the end read as zero.
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = offset_ + i;
        // With only the bytes 00 05 left, the length reads as 00 05 00 00, or 327,680, which
        // overruns the frame and ends the walk below.
        length = (length << 8) | (at < frame_.size() ? frame_[at] : 0);
    }
    // Stopping at the end keeps the subtractions here and in remaining() from wrapping below zero.
    offset_ = std::min(offset_ + 4, frame_.size());
    field = {};
    // Read as signed, FF FF FF FF is -1: a field without value, after which the walk goes on with
    // the next four bytes.
    const auto signedLength = static_cast<std::int32_t>(length);
    if (signedLength < 1) return true;
    if (length > frame_.size() - offset_) {
        // A length that overruns the frame ends the walk.
        offset_ = frame_.size();
        // Still true, so the overrunning field takes its number; the next call returns false.
        return true;
    }
    field = frame_.subspan(offset_, length);
    offset_ += length;
    return true;
}

Bytes VizMessage::intToBytes(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

Bytes VizMessage::longToBytes(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    Bytes bytes(8);
    // The shift runs from 56 down to 0, so the highest byte comes first: 258 ends in 01 02.
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    return bytes;
}

std::optional<std::int32_t> VizMessage::bytesToInt(ByteView bytes) {
    if (bytes.size() < 4) return std::nullopt;
    std::uint32_t bits = 0;
    // 00 00 01 02 gives 258; bytes after the fourth are ignored.
    for (std::size_t i = 0; i < 4; ++i) bits = (bits << 8) | bytes[i];
    return static_cast<std::int32_t>(bits);
}

std::optional<std::int64_t> VizMessage::bytesToLong(ByteView bytes) {
    if (bytes.size() < 8) return std::nullopt;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
    return static_cast<std::int64_t>(bits);
}

std::string VizMessage::className() const {
    // typeid sees the derived class, except while a base constructor or destructor runs, when it
    // names that base.
    return demangledName(typeid(*this));
}

std::string VizMessage::description() const {
    // Gives counts and sizes but no field bytes, which may be a PIN or a key.
    return formatText("%s:{type= %u subType= %u fields= %zu bufferLen= %zu}", className().c_str(),
                      getType(), getSubType(), fields_.size(), messageBuffer_.size());
}

void VizFieldMap::rawField(std::size_t index, std::optional<Bytes>& value) {
    if (generating()) {
        // The property is the source: it overwrites whatever setFieldNumber() stored at this index
        // before.
        message_.setFieldNumber(index, value);
    } else {
        value = message_.getFieldNumber(index);
    }
}

void VizFieldMap::boolField(std::size_t index, bool& value) {
    if (generating()) {
        message_.setBoolFieldNumber(index, value);
    } else {
        value = message_.getBoolFieldNumber(index);
    }
}

void VizFieldMap::byteField(std::size_t index, std::uint8_t& value) {
    if (generating()) {
        message_.setByteFieldNumber(index, value);
    } else {
        // An absent field becomes 255, and generating again then sends the byte FF. The Bool, Int
        // and Long kinds likewise send their defaults, having no state for "absent".
        value = message_.getByteFieldNumber(index);
    }
}

void VizFieldMap::intField(std::size_t index, std::int32_t& value) {
    if (generating()) {
        message_.setIntFieldNumber(index, value);
    } else {
        value = message_.getIntFieldNumber(index);
    }
}

void VizFieldMap::longField(std::size_t index, std::int64_t& value) {
    if (generating()) {
        message_.setLongFieldNumber(index, value);
    } else {
        value = message_.getLongFieldNumber(index);
    }
}

void VizFieldMap::dateField(std::size_t index, std::optional<VizDate>& value) {
    if (generating()) {
        message_.setDateFieldNumber(index, value);
    } else {
        // The property holds a date after any parse: an absent field gives the epoch, which a
        // later generation writes as 0, not -1.
        value = message_.getDateFieldNumber(index);
    }
}

void VizFieldMap::secretStringField(std::size_t index, std::optional<SecretText>& value) {
    if (generating()) {
        // The result can be dropped here, because generateMessage() finds the refusal in the list.
        message_.setSecretStringFieldNumber(index, value);
    } else {
        value = message_.getSecretStringFieldNumber(index);
    }
}

void VizFieldMap::secretRawField(std::size_t index, std::optional<SecretBytes>& value) {
    if (generating()) {
        message_.setFieldNumber(index,
                                value ? std::optional<Bytes>(Bytes(value->bytes())) : std::nullopt);
    } else {
        auto field = message_.getFieldNumber(index);
        // The copy is moved into the secret, not copied a second time.
        value = field ? std::optional<SecretBytes>(SecretBytes(std::move(*field))) : std::nullopt;
    }
}

void VizFieldMap::stringField(std::size_t index, std::optional<std::string>& value) {
    if (generating()) {
        message_.setStringFieldNumber(index, value);
    } else {
        value = message_.getStringFieldNumber(index);
    }
}
