#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "VizMessage.h"

// The pieces of an SSID signature: the plaintext that is enciphered, the cryptogram
// record that carries the ciphertext, and the container that sends the record.

// The SSID plaintext. Type 1, subtype 1.
class Mid2SSIDEncodedPlaintextMsg : public VizMessage {
  public:
    Mid2SSIDEncodedPlaintextMsg() : VizMessage(1, 1) {}

    std::int32_t version = 1;
    std::optional<Bytes> plainText;

    // Version and the plaintext's length; the plaintext is never printed.
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.intField(0, version);
        map.rawField(1, plainText);
    }
};

// The encoded cryptogram that an SSID-signed message carries as its signature. Type 1,
// subtype 54.
class Mid2EncodedCryptogramMsg : public VizMessage {
  public:
    Mid2EncodedCryptogramMsg() : VizMessage(1, 54) {}

    std::optional<Bytes> smsSessionId;
    std::optional<Bytes> midChallengeId;
    // The bytes of a BidCryptogram record.
    std::optional<Bytes> midCryptogram;
    // Kept for the caller; not sent.
    std::uint64_t midSequenceNo = 0;
    std::optional<Bytes> uid;

    // The lengths of the sent values; none of them is printed.
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, smsSessionId);
        map.rawField(1, midChallengeId);
        map.rawField(2, midCryptogram);
    }
};

// The fixed-width cryptogram record (not a container):
//
//   key set id (2) | serial number (8) | token type (2) | sequence number (8, big-endian) |
//   cryptogram length (4, big-endian) | cryptogram
//
// Each property starts as a single zero byte, so a record that was never filled in
// gives no data.
class BidCryptogram {
  public:
    static constexpr std::size_t kKeySetIdLength = 2;
    static constexpr std::size_t kUidLength = 8;
    static constexpr std::size_t kTokenTypeLength = 2;
    static constexpr std::size_t kSequenceNumberLength = 8;
    static constexpr std::size_t kCryptogramLengthLength = 4;

    Bytes keySetID = Bytes(1, 0);
    // The device's serial number.
    Bytes uid = Bytes(1, 0);
    // 00 01 for a PIN, 00 02 for the Touch ID token.
    Bytes tokenType = Bytes(1, 0);
    Bytes transactionSequenceNumber = Bytes(1, 0);
    // Set together with the cryptogram by setCryptogram().
    Bytes cryptogramLengthBytes = Bytes(1, 0);
    Bytes cryptogram = Bytes(1, 0);

    // Stores the cryptogram and its length; no cryptogram stores an empty one, length 0.
    void setCryptogram(const std::optional<Bytes>& value);

    // The record's bytes. No data, and a log line, when a property is not exactly its
    // width or the length part does not match the cryptogram: a record the server would
    // read out of step is never produced.
    std::optional<Bytes> getDataBuffer() const;
};
