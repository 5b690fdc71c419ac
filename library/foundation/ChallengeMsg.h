#pragma once

#include <optional>
#include <string>

#include "Bytes.h"
#include "IdMsg.h"

// The challenge part of a source message: what the signature is bound to. Type 0,
// subtype 0; the properties are the fields, all raw.
class ChallengeMsg : public IdMsg {
  public:
    ChallengeMsg() : IdMsg(0, 0) {}

    // The session's challenge id, or a SHA-1 hash binding the challenge to the device.
    std::optional<Bytes> challengeData;
    // SHA-1 of the text shown to the user.
    std::optional<Bytes> hashedText;
    // The request's challenge text in ISO 8859-1.
    std::optional<Bytes> merchantChallenge;
    // The SMS session id, or the SMS session data.
    std::optional<Bytes> sessionField;

    // A challenge with the four values, generated. Every field is sent, the missing ones
    // empty.
    static ChallengeMsg createChallengeMsg(std::optional<Bytes> challengeData,
                                           std::optional<Bytes> hashedText,
                                           std::optional<Bytes> merchantChallenge,
                                           std::optional<Bytes> sessionField);

    // The lengths of the four values; the values bind a signature and are not printed.
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, challengeData);
        map.rawField(1, hashedText);
        map.rawField(2, merchantChallenge);
        map.rawField(3, sessionField);
    }
};
