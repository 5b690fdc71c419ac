#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "Hexify.h"
#include "VazaMsg.h"
#include "VazaMsgCreator.h"

// One row of a catalogue group's table: a class, its type code, and whether the
// reply-type table must make it from that code.
struct CatalogueEntry {
    std::string name;
    std::function<std::unique_ptr<VazaMsg>()> make;
    std::uint8_t type;
    bool inReplyTable;
    std::type_index typeIndex;
};

enum class Table { Listed, NotListed };

template <class Message>
CatalogueEntry entry(std::uint8_t type, Table table) {
    return {typeid(Message).name(), [] { return std::make_unique<Message>(); }, type,
            table == Table::Listed, std::type_index(typeid(Message))};
}

// Every class carries its code, subtype 1 and version 1, also in a generated frame;
// every listed class is what createMsg gives for its code, and no other class is.
inline void checkCatalogue(const std::vector<CatalogueEntry>& entries) {
    for (const auto& row : entries) {
        SCOPED_TRACE(row.name);
        auto message = row.make();
        EXPECT_EQ(message->getType(), row.type);
        EXPECT_EQ(message->getSubType(), 1);
        EXPECT_EQ(message->getVersion(), 1);
        ASSERT_TRUE(message->generateMessage());
        EXPECT_EQ(VizMessage::getType(message->messageBuffer()), row.type);
        EXPECT_EQ(VizMessage::getSubType(message->messageBuffer()), 1);

        const auto created = VazaMsgCreator::createMsg(row.type);
        if (row.inReplyTable) {
            ASSERT_NE(created, nullptr);
            const auto& createdMessage = *created;
            EXPECT_EQ(std::type_index(typeid(createdMessage)), row.typeIndex);
        } else {
            // A request code, or a code that names no class.
            EXPECT_EQ(created, nullptr);
        }
    }
}

// Bytes from hexadecimal text; blanks and line breaks between bytes are ignored.
inline Bytes golden(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c != ' ' && c != '\n') digits.push_back(c);
    }
    const auto bytes = dataByDeHexifying(digits);
    EXPECT_TRUE(bytes.has_value()) << "bad golden text";
    return bytes.value_or(Bytes{});
}

// A message of class Message parsed from a golden frame.
template <class Message>
Message parsed(std::string_view text) {
    Message message;
    EXPECT_TRUE(message.initializeVizMsg(golden(text)));
    return message;
}
