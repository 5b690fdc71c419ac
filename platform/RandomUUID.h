#pragma once

#include <string>

// Random (version 4) UUIDs from the system's secure random source.
class RandomUUID {
  public:
    // The canonical upper-case text, for example "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    static std::string uuidString();

    // Whether `text` is a UUID in the canonical 8-4-4-4-12 hexadecimal form (either case).
    static bool isCanonical(const std::string& text);
};
