#pragma once

#include <cstdlib>
#include <memory>

// Owns a C string allocated with malloc and frees it when released.
class QXSCStringContainer {
  public:
    // Takes ownership of `cString` (may be null).
    explicit QXSCStringContainer(char* cString) : cString_(cString) {}

    const char* cString() const { return cString_.get(); }

  private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> cString_;
};
