#pragma once

#include <QChar>
#include <QPointer>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TextField.h"

class SHSTextField;

// The patterns of a formatted text field and the formatting itself. A pattern writes the
// next digit for each "#" and copies every other character. Patterns are chosen by regular
// expressions over the text; the entry under "default" applies when none matches.
//
// Order: the expressions are tried in the order they were first added (replacing an
// entry's pattern keeps its place); "default" is never tried as an expression and comes
// last. So a field's owner decides which of two overlapping expressions wins by adding it
// first.
class SHSTextFormatter {
  public:
    struct Pattern {
        std::string format;
        // An image name, or none.
        std::optional<std::string> image;
        bool operator==(const Pattern&) const = default;
    };
    struct Values {
        std::string text;
        std::optional<std::string> image;
    };

    static constexpr const char* kDefaultKey = "default";

    SHSTextFormatter();
    SHSTextFormatter(const SHSTextFormatter&) = delete;
    SHSTextFormatter& operator=(const SHSTextFormatter&) = delete;

    // "#############" without an image: 13 digits, no separators.
    static Pattern defaultPattern();
    // Only the default pattern under "default".
    void resetConfig();
    // Puts the default pattern under "default", keeping the other entries.
    void resetDefaultFormat();
    // Drops every entry but the current "default" one (or the default pattern if none).
    void resetFormats();

    // A pattern with an image name makes the formatter choose the field's left image.
    void setDefaultOutputPattern(const std::string& pattern,
                                 const std::optional<std::string>& imagePath = std::nullopt);
    void addOutputPattern(const std::string& pattern, const std::string& regexp,
                          const std::optional<std::string>& imagePath = std::nullopt);
    // Each dictionary with both "format" and "regexp" adds that pattern, with its
    // "imagePath" when present.
    void setOutputPatternsFromArray(
        const std::vector<std::map<std::string, std::string>>& patterns);
    // The entries in the order they are tried, "default" last.
    std::vector<std::pair<std::string, Pattern>> config() const;

    bool canAffectLeftViewByFormatter() const { return canAffectLeftView_; }

    // The fixed text before the formatted digits. Setting it re-formats the field's
    // current digits behind the new prefix at once.
    void setPrefix(const std::optional<std::string>& prefix);
    const std::string& prefix() const { return prefix_; }

    // The field this formatter formats; it must outlive nothing (held weakly).
    void setTextField(SHSTextField* field) { textField_ = field; }
    SHSTextField* textField() const { return textField_.data(); }

    // Every ASCII digit of `text`, in order. Other scripts' digits are left out, as every
    // numeric field of the application refuses them: a number is typed with 0-9 only.
    static std::string digitOnlyString(const std::string& text);
    // `text` without the formatting of the pattern chosen for it: digits that stand in the
    // pattern itself, where text and pattern agree from the start, are not typed digits.
    std::string stringWithoutFormat(const std::string& text) const;
    // The entry of the first expression found anywhere in `text`, else "default".
    Pattern configForSequence(const std::string& text) const;
    // Whether `pattern`, case-insensitive, matches anywhere in `text`.
    static bool matchString(const std::string& text, const std::string& pattern);
    // The prefix and `digits` written into `pattern`, up to the last digit used; digits
    // beyond the pattern's "#" are dropped.
    std::string applyFormat(const std::string& pattern, const std::string& digits) const;
    // The formatted text (prefix included) and the image of the pattern chosen.
    Values valuesForString(const std::string& text) const;

    static bool isRequireSubstitute(QChar c) { return c == u'#'; }
    // An ASCII digit.
    static bool isValuableChar(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
    static int valuableCharCountIn(const QString& text);
    // A copy of `formatted` without as many digits as `range` holds (at least one), each the
    // last digit at or before the range's end, walking back one position per removal.
    static std::string formattedRemove(const std::string& formatted, ui::TextRange range);

    // As a formatter of values: the formatted text, and the digits of a text.
    std::string stringForObjectValue(const std::string& value) const {
        return valuesForString(value).text;
    }
    std::string getObjectValue(const std::string& text) const { return digitOnlyString(text); }

  private:
    void setEntry(const std::string& key, Pattern pattern);
    const Pattern* find(const std::string& key) const;

    std::vector<std::pair<std::string, Pattern>> config_;
    bool canAffectLeftView_ = false;
    std::string prefix_;
    QPointer<SHSTextField> textField_;
};
