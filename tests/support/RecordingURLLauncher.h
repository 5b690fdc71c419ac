#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "URLLauncher.h"

// A launcher that opens nothing: it answers "can open" for the schemes a test
// installs and records every question and every URL handed to it.
class RecordingURLLauncher : public URLLauncher {
  public:
    explicit RecordingURLLauncher(std::set<std::string> installedSchemes = {"http", "https"})
        : installedSchemes(std::move(installedSchemes)) {}

    bool canOpenURL(std::string_view url) const override {
        canOpenQueries.emplace_back(url);
        const auto scheme = schemeOf(url);
        return scheme && installedSchemes.count(*scheme) > 0;
    }

    bool openURL(std::string_view url) override {
        opened.emplace_back(url);
        return openAnswer;
    }

    std::set<std::string> installedSchemes;  // lower case
    bool openAnswer = true;
    mutable std::vector<std::string> canOpenQueries;
    std::vector<std::string> opened;
};
