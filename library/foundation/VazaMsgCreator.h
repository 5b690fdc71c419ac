#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Bytes.h"
#include "VazaMsg.h"

// The reply-type table: which response class a type code names. Each group of
// catalogue messages adds its response classes through a registration function that
// VazaMsgCreator calls once (see VazaReplyTypes.cpp).
class VazaMsgCreator {
  public:
    using Factory = std::function<std::unique_ptr<VazaMsg>()>;

    // The parsed response object of a reply, or no result. A reply of subtype 0 is
    // enciphered: it is deciphered under `desKey` (no key, no result) and its inner
    // frame, which must be a whole frame, names the type. Any other subtype is a plain
    // frame of its own type. No result either for an empty or short reply, a reply
    // that does not decipher, or a type code outside the table.
    static std::unique_ptr<VazaMsg> parseMsg(ByteView reply, const std::optional<Bytes>& desKey);

    // A new, empty response object of the class that `type` names; no result for a
    // code outside the table (request codes included).
    static std::unique_ptr<VazaMsg> createMsg(std::uint8_t type);

    // The codes in the table, in order.
    static std::vector<std::uint8_t> registeredTypes();

    // `reply` as a `Response` when it is one, for a reply that parseMsg() or createMsg()
    // made. The table gives each code one class and such a reply's frame carries the code
    // its class was chosen by, so the code is the class: no walk of the class tree.
    template <class Response>
    static const Response* replyAs(const VazaMsg* reply) {
        return reply && reply->getType() == Response::kType ? static_cast<const Response*>(reply)
                                                            : nullptr;
    }

    // Filled once by the catalogue's registration functions.
    class Registry {
      public:
        template <class Response>
        void add() {
            const std::uint8_t type = Response().getType();
            add(type, [] { return std::unique_ptr<VazaMsg>(std::make_unique<Response>()); });
        }
        // A second class for a code already taken is a programming error: it throws.
        void add(std::uint8_t type, Factory factory);

      private:
        friend class VazaMsgCreator;
        std::map<std::uint8_t, Factory> factories_;
    };

  private:
    static const Registry& registry();
};

// One per catalogue group; each adds that group's response classes.
void registerReplyTypes(VazaMsgCreator::Registry& registry);
