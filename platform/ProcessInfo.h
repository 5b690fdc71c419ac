#pragma once

#include <string>
#include <vector>

// The launch arguments of the process, as the entry point received them.
class ProcessInfo {
  public:
    // Called once by the entry point; tests may call it to pretend other launch arguments.
    static void setArguments(int argc, const char* const* argv);
    static void setArguments(std::vector<std::string> arguments);

    // The arguments including the program path; empty when nobody set them.
    static std::vector<std::string> arguments();

    // The file name of the program, or "dazodoz" before the arguments are known.
    static std::string processName();
};
