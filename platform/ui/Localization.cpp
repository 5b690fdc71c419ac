#include "Localization.h"

#include <cjson/cJSON.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "JsonOwner.h"
#include "Resources.h"

namespace ui {

std::string Localization::localizedString(const std::string& key, const std::string& value,
                                          const std::string& table) {
    const std::string fallback = value.empty() ? key : value;
    const auto text = Resources::text(table.empty() ? "Localizable" : table, "json");
    if (!text) return fallback;
    const Json root = parseJson(*text);
    const cJSON* entry = cJSON_GetObjectItemCaseSensitive(root.get(), key.c_str());
    if (!cJSON_IsString(entry) || !entry->valuestring) return fallback;
    return entry->valuestring;
}

bool Localization::useNorwegianQtTexts() {
    QLocale::setDefault(QLocale(QLocale::NorwegianBokmal, QLocale::Norway));
    if (!QCoreApplication::instance()) return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* language : {"nb", "no", "nn"}) {
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        if (translator->load(QStringLiteral("qtbase_") + QLatin1String(language), folder) &&
            QCoreApplication::installTranslator(translator.get())) {
            translator.release();  // owned by the application from here
            return true;
        }
    }
    return false;
}

}  // namespace ui
