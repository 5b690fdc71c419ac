#include "VazaMsgCreator.h"

#include <stdexcept>
#include <string>

void VazaMsgCreator::Registry::add(std::uint8_t type, Factory factory) {
    if (!factories_.emplace(type, std::move(factory)).second) {
        throw std::logic_error("two response classes for type code " + std::to_string(type));
    }
}

const VazaMsgCreator::Registry& VazaMsgCreator::registry() {
    static const Registry table = [] {
        Registry built;
        registerReplyTypes(built);
        return built;
    }();
    return table;
}

std::unique_ptr<VazaMsg> VazaMsgCreator::createMsg(std::uint8_t type) {
    const auto& factories = registry().factories_;
    const auto found = factories.find(type);
    if (found == factories.end()) return nullptr;
    return found->second();
}

std::vector<std::uint8_t> VazaMsgCreator::registeredTypes() {
    std::vector<std::uint8_t> types;
    for (const auto& [type, factory] : registry().factories_) types.push_back(type);
    return types;
}
