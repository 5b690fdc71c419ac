#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VazaMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/SimpleMessages.h"

// Credential messages: change of PIN, unblocking by letter code or security
// questions, and the security questions and answers. Every request is signed.

class VazaMid2ChangePinReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 44;
    VazaMid2ChangePinReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<SecretText> pinCodeNew;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.secretStringField(1, pinCodeNew);
    }
};

class VazaMid2ChangePinRespMsg : public VazaMid2EmptyRespMsg<45> {};

// Orders the unblock code by letter.
class VazaMid2GenerateUbcReqMsg : public VazaMid2SignedOnlyReqMsg<42> {};
class VazaMid2GenerateUbcRespMsg : public VazaMid2EmptyRespMsg<43> {};

class VazaMid2UnblockPinByUbcReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 38;
    VazaMid2UnblockPinByUbcReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    // The unblock code from the letter.
    std::optional<std::string> ubc;
    std::optional<SecretText> pinCodeNew;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.stringField(1, ubc);
        map.secretStringField(2, pinCodeNew);
    }
};

class VazaMid2UnblockPinByUbcRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 39;
    VazaMid2UnblockPinByUbcRespMsg() : VazaMsg(kType) {}

    // Lets the user set security answers next.
    std::optional<std::string> qaToken;

  protected:
    void mapFields(VizFieldMap& map) override { map.stringField(0, qaToken); }
};

// The question ids come first here; the set-answers request puts the token first.
class VazaMid2UnblockPinBySecurityQuestionsReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 131;
    VazaMid2UnblockPinBySecurityQuestionsReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int64_t questionId1 = 0;
    std::int64_t questionId2 = 0;
    std::optional<std::string> answer1;
    std::optional<std::string> answer2;
    std::optional<SecretText> pinCodeNew;
    bool isSspPrepared = false;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.longField(1, questionId1);
        map.longField(2, questionId2);
        map.stringField(3, answer1);
        map.stringField(4, answer2);
        map.secretStringField(5, pinCodeNew);
        map.boolField(6, isSspPrepared);
    }
};

class VazaMid2UnblockPinBySecurityQuestionsRespMsg : public VazaMid2EmptyRespMsg<132> {};

class VazaMid2GetSecurityQuestionsReqMsg : public VazaMid2SignedOnlyReqMsg<128> {};

// One security question, nested in the question list.
class VazaMid2SecurityQuestionMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 130;
    VazaMid2SecurityQuestionMsg() : VazaMsg(kType) {}

    std::int64_t questionId = 0;
    std::optional<std::string> question;

    // "<id>: <question>"
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.longField(0, questionId);
        map.stringField(1, question);
    }
};

class VazaMid2GetSecurityQuestionsRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 129;
    VazaMid2GetSecurityQuestionsRespMsg() : VazaMsg(kType) {}

    // In wire order; no list when the array is missing or counts 0.
    std::optional<VizArray<VazaMid2SecurityQuestionMsg>> securityQuestions;

  protected:
    void mapFields(VizFieldMap& map) override { map.vizArrayField(0, securityQuestions); }
};

class VazaMid2SetSecurityAnswersReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 40;
    VazaMid2SetSecurityAnswersReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<std::string> qaToken;
    std::int64_t questionId1 = 0;
    std::int64_t questionId2 = 0;
    std::optional<std::string> answer1;
    std::optional<std::string> answer2;
    bool isSspPrepared = false;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.stringField(1, qaToken);
        map.longField(2, questionId1);
        map.longField(3, questionId2);
        map.stringField(4, answer1);
        map.stringField(5, answer2);
        map.boolField(6, isSspPrepared);
    }
};

class VazaMid2SetSecurityAnswersRespMsg : public VazaMid2EmptyRespMsg<41> {};

// Adds the replies and elements above to the reply-type table.
void registerCredentialReplies(VazaMsgCreator::Registry& registry);
