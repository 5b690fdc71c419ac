#pragma once

#include <string>

namespace ui {

// The application's user texts by key, from the string tables in the resources folder: a
// table is the JSON object "<table>.json" of key-text pairs ("Localizable" when no table
// is named). Screens fetch by key what the design fetches by key; most texts are literals.
class Localization {
  public:
    // The table's text for `key`. A key the table lacks (or a table that is missing or
    // unreadable) gives `value`, or the key itself when `value` is empty.
    static std::string localizedString(const std::string& key, const std::string& value = {},
                                       const std::string& table = {});

    // Makes Qt's own texts (the file picker's, the standard buttons') and the web engine's
    // pages Norwegian, whatever the machine's language: the locale becomes Norwegian
    // Bokmål, and Qt's Norwegian translations are loaded where the system has them (Bokmål,
    // else Nynorsk). Call once the QApplication exists and before the first web page. False
    // when no translation was found; the texts then stay Qt's English.
    static bool useNorwegianQtTexts();
};

}  // namespace ui
