#include "QXInputValidation.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>

#include "TextEncoding.h"

namespace {

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool allDigits(const QString& text) {
    for (const QChar c : text) {
        if (!isAsciiDigit(c)) return false;
    }
    return true;
}

// A digit is one byte of UTF-8 and one UTF-16 code unit, so the bytes are counted and
// tested where they are: a PIN or a card code is not copied into another text for it.
bool digitsOfLength(std::string_view text, std::size_t length) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole text must match, as a "SELF MATCHES" predicate asks, case-sensitive.
bool wholeTextMatches(const std::string& text, const QString& pattern) {
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(QString::fromStdString(text)).hasMatch();
}

// The leading integer of a text as a number reading of the platform takes it: leading
// white space, an optional sign, then digits; 0 when there are none.
int leadingInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int value = 0;
    for (; i < text.size() && isAsciiDigit(text[i]) && value < 100000; ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    return negative ? -value : value;
}

// The UTF-16 code units of a UTF-8 text, counted where it is: the text may be a PIN or a
// card code being typed, which no other buffer should hold.
qsizetype utf16Length(std::string_view text) {
    qsizetype units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Whether the text the field holds, `currentLength` UTF-16 code units long, stays below
// `below` after the edit, and the replacement is empty or made of digits.
bool editAllowed(std::string_view replacement, qsizetype currentLength, ui::TextRange range,
                 qsizetype below) {
    const bool digits = std::all_of(replacement.begin(), replacement.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    const qsizetype resulting = currentLength - range.length + utf16Length(replacement);
    return resulting < below && digits;
}

// The length of the field's text, read where the field keeps it.
qsizetype lengthOf(const ui::TextField& field) {
    return field.text().size();
}

QRegularExpression caseInsensitive(const std::string& pattern) {
    return QRegularExpression(QString::fromStdString(pattern),
                              QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

bool QXInputValidation::isMessageText(const std::string& text) {
    return latin1FromText(text).has_value();
}

bool QXInputValidation::isNumber(const std::string& text) {
    return !text.empty() && allDigits(QString::fromStdString(text));
}

bool QXInputValidation::validatePIN(std::string_view text) {
    return digitsOfLength(text, 4);
}

bool QXInputValidation::validateCVC(std::string_view text) {
    return digitsOfLength(text, 3);
}

bool QXInputValidation::validateBankAccount(const std::string& text) {
    return digitsOfLength(text, 11);
}

bool QXInputValidation::validateCardNumber(const std::string& text) {
    return digitsOfLength(text, 16);
}

bool QXInputValidation::validateCCExpiryDate(const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (value.size() != 4) return false;
    const int month = leadingInteger(value.left(2));
    return month >= 1 && month <= 12 && allDigits(value.mid(2));
}

bool QXInputValidation::validatePhoneNumber(const std::string& text) {
    return validatePhoneNumber(text, true);
}

bool QXInputValidation::validatePhoneNumber(const std::string& text, bool allowInternational) {
    if (allowInternational)
        return wholeTextMatches(text, QStringLiteral(R"((^(\+|00)[0-9]{9,17}$)|(^[0-9]{8}$))"));
    return wholeTextMatches(text, QStringLiteral("^[0-9]{8}$"));
}

bool QXInputValidation::validateEmailAddress(const std::string& text) {
    // Both classes hold letters, digits and the punctuation they name; "-" stands last so
    // that it is itself and not a range.
    return wholeTextMatches(text,
                            QStringLiteral(R"(^[A-Za-z0-9_+%.-]+@[A-Za-z0-9._-]+\.[A-Za-z]+$)"));
}

bool QXInputValidation::validateActivationCode(const std::string& text) {
    return wholeTextMatches(text, QStringLiteral("[0-9A-Fa-f]{8}"));
}

bool QXInputValidation::validateShortActivationCode(const std::string& text) {
    return wholeTextMatches(text, QStringLiteral("[0-9A-Fa-f]{4}"));
}

bool QXInputValidation::validatePINInput(const std::string& replacement,
                                         const std::string& currentText,
                                         ui::TextRange replacementRange) {
    return editAllowed(replacement, utf16Length(currentText), replacementRange, 5);
}

bool QXInputValidation::validateCVCInput(const std::string& replacement,
                                         const std::string& currentText,
                                         ui::TextRange replacementRange) {
    return editAllowed(replacement, utf16Length(currentText), replacementRange, 4);
}

bool QXInputValidation::validateUnblockCode(const std::string& replacement,
                                            const std::string& currentText,
                                            ui::TextRange replacementRange) {
    return editAllowed(replacement, utf16Length(currentText), replacementRange, 10);
}

bool QXInputValidation::validatePINInput(const std::string& replacement, const ui::TextField& field,
                                         ui::TextRange replacementRange) {
    return editAllowed(replacement, lengthOf(field), replacementRange, 5);
}

bool QXInputValidation::validateCVCInput(const std::string& replacement, const ui::TextField& field,
                                         ui::TextRange replacementRange) {
    return editAllowed(replacement, lengthOf(field), replacementRange, 4);
}

namespace StringRegex {

std::optional<std::string> firstStringWithPattern(const std::string& text,
                                                  const std::string& pattern) {
    const QRegularExpression expression = caseInsensitive(pattern);
    if (!expression.isValid()) return std::nullopt;
    const QRegularExpressionMatch match = expression.match(QString::fromStdString(text));
    if (!match.hasMatch()) return std::nullopt;
    if (expression.captureCount() < 1) return match.captured(0).toStdString();
    // A group that took no part in the match has no text to give.
    if (match.capturedStart(1) < 0) return std::nullopt;
    return match.captured(1).toStdString();
}

bool matchesPattern(const std::string& text, const std::string& pattern) {
    const QRegularExpression expression = caseInsensitive(pattern);
    if (!expression.isValid()) return false;
    const QString value = QString::fromStdString(text);
    const QRegularExpressionMatch match = expression.match(value);
    return match.hasMatch() && match.capturedStart(0) == 0 &&
           match.capturedLength(0) == value.size();
}

}  // namespace StringRegex
