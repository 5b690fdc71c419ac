#pragma once

#include <QLabel>
#include <cstdint>
#include <optional>
#include <string>

#include "Button.h"

// The toolkit's standard pieces as the wallet screens place them; each returns a new view
// the caller places (its parent then owns it).
class QXLabeledTextField;

namespace WalletViews {

// The header band with the holder's name (name label tag 421).
QWidget* header(const std::string& name);
// The band with the name and an account line under it.
QWidget* header(const std::string& name, QWidget* accountInfo);
// The "Dazodoz PIN-kode" row: a hidden four-digit entry on the number pad, the row and its
// text field named `name` and `textName`.
QXLabeledTextField* pinField(int width, int height, std::int64_t labelWidth, const char* name,
                             const char* textName);
// The white account line for that band: `caption` on the left, `number` on the right.
QWidget* accountNumberLine(const std::string& caption, const std::string& number);
// The band with the name and "Saldo: <currency> <kroner>,<øre>" (tag 422).
QWidget* header(const std::string& name, std::int64_t balance,
                const std::optional<std::string>& currency);
// The balance line of the header above (tag 422); none in other headers.
QLabel* balanceLine(QWidget* header);
// The pad's heading label: white on clear in the pad heading font.
QLabel* heading(const std::string& text, int width, int height);

ui::Button* greenButton(const std::string& title);
ui::Button* blueButton(const std::string& title);
// A button showing the image at its own size.
ui::Button* imageButton(const std::string& imageName);
// A 1-point line in the table separator colour.
QWidget* separator(int width);

// A table that lets the screen's background show between and below its rows.
void clearBackground(QWidget* table);

// "<currency> <kroner>,<øre>" as the balance headers write it.
std::string formatAmount(std::int64_t ore, const std::optional<std::string>& currency);

// The information view of an HTML text, in the big size on the pad.
QWidget* infoView(const std::string& html, bool big);

}  // namespace WalletViews
