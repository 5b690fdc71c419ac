#include "VazaMsg.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "VAZLogger.h"

std::string VazaMsg::description() const {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), std::free);
    return formatText("%s:{type= %u bufferLen= %zu}", status == 0 && name ? name.get() : "VazaMsg",
                      getType(), getMessageLength());
}

bool VazaMsg::parseMessage() {
    if (getMessageLength() < kHeaderLength) return false;
    return VizMessage::parseMessage();
}
