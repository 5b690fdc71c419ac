#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"

// A growable byte buffer holding one whole wire frame, the base of every message.
// Reads past the end never touch memory outside the buffer. Frames carry PINs and keys,
// so a frame is wiped when it is replaced and when the message ends.
class RawBufferMsg {
  public:
    RawBufferMsg() = default;
    virtual ~RawBufferMsg();
    RawBufferMsg(const RawBufferMsg&) = default;
    RawBufferMsg& operator=(const RawBufferMsg& other);
    RawBufferMsg(RawBufferMsg&&) = default;
    RawBufferMsg& operator=(RawBufferMsg&& other) noexcept;

    const Bytes& messageBuffer() const { return messageBuffer_; }
    // Replaces the whole frame; a message does not reparse by itself.
    void setMessageBuffer(Bytes buffer);

    std::size_t getMessageLength() const { return messageBuffer_.size(); }

    // The byte at `index`; an index at or past the end logs and gives 0.
    std::uint8_t getMessageByte(std::size_t index) const;

    // Replaces one existing byte; false (and nothing written) past the end.
    bool setMessageByte(std::size_t index, std::uint8_t byte);

    // Bytes start..endInclusive; no result when the end lies before the start or at or
    // past the end of the buffer.
    std::optional<Bytes> getMessageByteInterval(std::size_t start, std::size_t endInclusive) const;

    // Grows the buffer with zero bytes to endInclusive + 1 when needed, then overwrites
    // start..endInclusive with the first bytes of `value`. Does nothing and returns
    // false when `value` is empty or shorter than the interval, or the interval is
    // reversed.
    bool setMessageByteByInterval(std::size_t start, std::size_t endInclusive, ByteView value);

    void append(std::uint8_t byte) { messageBuffer_.push_back(byte); }
    void appendBuffer(ByteView bytes) {
        messageBuffer_.insert(messageBuffer_.end(), bytes.begin(), bytes.end());
    }

    // One line for logs. Tells the buffer's size, never its bytes: frames carry PINs,
    // keys and codes.
    virtual std::string description() const;

  protected:
    Bytes messageBuffer_;
};
