#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "Bytes.h"
#include "Hexify.h"
#include "VazaMsg.h"
#include "VazaMsgCreator.h"

namespace catalogue_test {

// Bytes from hexadecimal text; blanks are for the reader.
inline Bytes hex(std::string text) {
    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
    return dataByDeHexifying(text).value();
}

// A well-formed frame of the given type, subtype 1, with these fields.
inline Bytes frame(std::uint8_t type, const std::vector<std::optional<Bytes>>& fields) {
    VizMessage message(type, 1);
    for (std::size_t i = 0; i < fields.size(); ++i) message.setFieldNumber(i, fields[i]);
    message.generateMessage();
    return message.messageBuffer();
}

// A nested array as the array writer lays it out: type 0/0, count, elements.
inline Bytes arrayFrame(const std::vector<std::optional<Bytes>>& elements) {
    VizMessage array(0, 0);
    array.setIntFieldNumber(0, static_cast<std::int32_t>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i) array.setFieldNumber(i + 1, elements[i]);
    array.generateMessage();
    return array.messageBuffer();
}

// What the reply-type table makes of a received frame: the class its type code names,
// parsed. No object for a code outside the table or a frame that does not parse.
inline std::unique_ptr<VazaMsg> parseReply(const Bytes& bytes) {
    auto type = VizMessage::getType(bytes);
    if (!type) return nullptr;
    auto message = VazaMsgCreator::createMsg(*type);
    if (!message) return nullptr;
    message->setMessageBuffer(bytes);
    if (!message->parseMessage()) return nullptr;
    return message;
}

template <class Message>
Message parsed(const Bytes& bytes) {
    Message message;
    message.setMessageBuffer(bytes);
    EXPECT_TRUE(message.parseMessage());
    return message;
}

// Generates the message itself: one holding a secret is never copied.
template <class Message>
Bytes generated(Message&& message) {
    EXPECT_TRUE(message.generateMessage());
    return message.messageBuffer();
}

// One class of a catalogue group: its type code, frame version and whether the
// reply-type table makes it from its code.
struct CatalogueRow {
    std::string name;
    std::function<std::unique_ptr<VazaMsg>()> make;
    std::uint8_t type;
    std::uint8_t version;
    bool inReplyTable;
};

template <class Message>
CatalogueRow row(std::string name, std::uint8_t type, bool inReplyTable, std::uint8_t version = 1) {
    return {std::move(name), [] { return std::make_unique<Message>(); }, type, version,
            inReplyTable};
}

// A fresh message of each row generates a frame with the row's version and type,
// subtype 1 and encoding 0, and the reply-type table maps the row's code to the row's
// class, or to nothing.
inline void checkCatalogue(const std::vector<CatalogueRow>& rows) {
    for (const auto& entry : rows) {
        SCOPED_TRACE(entry.name);
        auto message = entry.make();
        ASSERT_TRUE(message->generateMessage());
        const Bytes& bytes = message->messageBuffer();
        ASSERT_GE(bytes.size(), 9u);
        EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.begin() + 9),
                  (Bytes{entry.version, entry.type, 1, 0}));
        auto fromTable = VazaMsgCreator::createMsg(entry.type);
        if (entry.inReplyTable) {
            ASSERT_NE(fromTable, nullptr);
            const VazaMsg& made = *fromTable;
            const VazaMsg& expected = *message;
            EXPECT_EQ(typeid(made), typeid(expected));
        } else {
            EXPECT_EQ(fromTable, nullptr);
        }
    }
}

}  // namespace catalogue_test
