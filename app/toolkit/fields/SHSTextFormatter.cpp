/*
 * Turns input into the text a field shows and recovers the typed digits from shown text. The main
 * path is valuesForString: it takes off the prefix, has the digits of the chosen pattern dropped,
 * picks a pattern again for the remaining digits and writes them into it behind the prefix.
 * Patterns sit in one ordered list in which a key occurs once. Changing a pattern leaves the
 * field's text as it is until the next formatting, while changing the prefix formats it again at
 * once.
 */
#include "SHSTextFormatter.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>

#include "SHSTextField.h"
#include "SHSTextLogic.h"

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

SHSTextFormatter::SHSTextFormatter() {
    // The list is still empty here, so this falls through to resetConfig. No field is set yet
    // either, so setPrefix just stores the empty prefix.
    resetFormats();
    setPrefix(std::string());
}

SHSTextFormatter::Pattern SHSTextFormatter::defaultPattern() {
    return {"#############", std::nullopt};
}

void SHSTextFormatter::resetConfig() {
    config_.clear();
    config_.emplace_back(kDefaultKey, defaultPattern());
}

void SHSTextFormatter::resetDefaultFormat() {
    setEntry(kDefaultKey, defaultPattern());
}

void SHSTextFormatter::resetFormats() {
    const Pattern* current = find(kDefaultKey);
    if (!current) return resetConfig();
    // A copy, because `current` points into the list that the next line clears.
    Pattern kept = *current;
    config_.clear();
    config_.emplace_back(kDefaultKey, std::move(kept));
}

void SHSTextFormatter::setDefaultOutputPattern(const std::string& pattern,
                                               const std::optional<std::string>& imagePath) {
    setEntry(kDefaultKey, {pattern, imagePath});
}

void SHSTextFormatter::addOutputPattern(const std::string& pattern, const std::string& regexp,
                                        const std::optional<std::string>& imagePath) {
    setEntry(regexp, {pattern, imagePath});
}

void SHSTextFormatter::setOutputPatternsFromArray(
    const std::vector<std::map<std::string, std::string>>& patterns) {
    for (const auto& entry : patterns) {
        const auto format = entry.find("format");
        const auto regexp = entry.find("regexp");
        if (format == entry.end() || regexp == entry.end()) continue;
        const auto image = entry.find("imagePath");
        addOutputPattern(
            format->second, regexp->second,
            image == entry.end() ? std::nullopt : std::optional<std::string>(image->second));
    }
}

std::vector<std::pair<std::string, SHSTextFormatter::Pattern>> SHSTextFormatter::config() const {
    std::vector<std::pair<std::string, Pattern>> ordered;
    for (const auto& entry : config_) {
        if (entry.first != kDefaultKey) ordered.push_back(entry);
    }
    if (const Pattern* fallback = find(kDefaultKey)) ordered.emplace_back(kDefaultKey, *fallback);
    return ordered;
}

void SHSTextFormatter::setEntry(const std::string& key, Pattern pattern) {
    // Stays set once any pattern has brought an image, even if the entries are reset later.
    if (pattern.image) canAffectLeftView_ = true;
    for (auto& entry : config_) {
        if (entry.first == key) {
            entry.second = std::move(pattern);
            return;
        }
    }
    config_.emplace_back(key, std::move(pattern));
}

const SHSTextFormatter::Pattern* SHSTextFormatter::find(const std::string& key) const {
    for (const auto& entry : config_) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

void SHSTextFormatter::setPrefix(const std::optional<std::string>& prefix) {
    SHSTextField* field = textField();
    // Read before prefix_ changes, since the field takes the current prefix out of its text to
    // find the typed digits.
    const std::string digits = field ? field->textWithoutPrefix() : std::string();
    prefix_ = prefix.value_or(std::string());
    if (field) SHSTextLogic::applyFormat(*field, prefix_ + digits);
}

std::string SHSTextFormatter::digitOnlyString(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    return digits;
}

std::string SHSTextFormatter::stringWithoutFormat(const std::string& text) const {
    QString value = qs(text);
    const QString pattern = qs(configForSequence(text).format);
    std::vector<qsizetype> fixed;
    // With the pattern "+7 (###)" and the text "+7 (912", the first four characters agree and the
    // walk stops at "9" against "#". The 7 at index 1 is noted as fixed, which leaves "912". The
    // bare digits "7912" differ at index 0, so their 7 counts as typed.
    for (qsizetype i = 0; i < value.size() && i < pattern.size() && value[i] == pattern[i]; ++i) {
        if (isValuableChar(value[i])) fixed.push_back(i);
    }
    // Back to front, so that a removal does not shift the indexes still to be used.
    for (auto it = fixed.rbegin(); it != fixed.rend(); ++it) value.remove(*it, 1);
    return digitOnlyString(value.toStdString());
}

SHSTextFormatter::Pattern SHSTextFormatter::configForSequence(const std::string& text) const {
    for (const auto& entry : config_) {
        if (entry.first != kDefaultKey && matchString(text, entry.first)) return entry.second;
    }
    const Pattern* fallback = find(kDefaultKey);
    return fallback ? *fallback : defaultPattern();
}

bool SHSTextFormatter::matchString(const std::string& text, const std::string& pattern) {
    const QRegularExpression expression(qs(pattern), QRegularExpression::CaseInsensitiveOption);
    // An expression that does not compile matches nothing, so its entry is passed over.
    return expression.isValid() && expression.match(qs(text)).hasMatch();
}

std::string SHSTextFormatter::applyFormat(const std::string& pattern,
                                          const std::string& digits) const {
    // By code point, so that a digit outside the basic plane is never split.
    const std::u32string all = qs(digits).toStdU32String();
    std::u32string out;
    std::size_t used = 0;
    for (const char32_t c : qs(pattern).toStdU32String()) {
        // Checked before each pattern character, so separators after the last digit are not
        // written: "##-##" gives "12" for two digits and "12-3" for three.
        if (used >= all.size()) break;
        out.push_back(c == U'#' ? all[used++] : c);
    }
    return prefix_ + QString::fromStdU32String(out).toStdString();
}

SHSTextFormatter::Values SHSTextFormatter::valuesForString(const std::string& text) const {
    std::string rest = text;
    // The prefix goes first, or its digits would be counted as typed ones and written a second
    // time behind it.
    if (!prefix_.empty() && rest.starts_with(prefix_)) rest.erase(0, prefix_.size());
    const std::string digits = stringWithoutFormat(rest);
    // The choice is made anew on the digits alone; the one inside stringWithoutFormat saw the text
    // with its separators and may have found another entry.
    const Pattern chosen = configForSequence(digits);
    return {applyFormat(chosen.format, digits), chosen.image};
}

int SHSTextFormatter::valuableCharCountIn(const QString& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), isValuableChar));
}

std::string SHSTextFormatter::formattedRemove(const std::string& formatted, ui::TextRange range) {
    QString value = qs(formatted);
    int count = std::max(range.length, 1);
    // The last position of the range, kept inside the text; -1 for an empty text, which skips the
    // loop. In "12-34" a range of length 1 on the dash starts at index 2, steps back over the dash
    // and removes the 2, giving "1-34".
    qsizetype at =
        std::min<qsizetype>(range.location + std::max(range.length, 1) - 1, value.size() - 1);
    while (count > 0 && at >= 0) {
        while (at >= 0 && !isValuableChar(value[at])) --at;
        if (at < 0) break;
        value.remove(at, 1);
        --at;
        --count;
    }
    return value.toStdString();
}
