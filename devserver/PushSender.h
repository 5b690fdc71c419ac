#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace devserver {

// Plays the push service towards an application on this machine: hands one payload to the
// application's push entry, the local socket `socket` in its sandbox, as one line of JSON
// with `key` and `value` ("cc2request" and the base64 assignment). True when the
// application took it ("OK"); otherwise false with the reason in `error`.
bool sendPush(const std::filesystem::path& socket, const std::string& key, const std::string& value,
              std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace devserver
