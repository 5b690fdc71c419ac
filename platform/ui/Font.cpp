#include "Font.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

int fontPixels(double size) {
    return std::max(1, static_cast<int>(std::lround(size)));
}

QFont::Weight weightOfStyle(const std::string& style) {
    static const std::pair<const char*, QFont::Weight> kWeights[] = {
        {"Thin", QFont::Thin},     {"Light", QFont::Light}, {"Regular", QFont::Normal},
        {"Medium", QFont::Medium}, {"Bold", QFont::Bold},   {"Black", QFont::Black},
    };
    for (const auto& [name, weight] : kWeights) {
        if (style == name) return weight;
    }
    return QFont::Normal;
}

}  // namespace

QFont Font::systemFont(double size) {
    QFont font = QApplication::font();
    font.setPixelSize(fontPixels(size));
    font.setWeight(QFont::Normal);
    return font;
}

QFont Font::boldSystemFont(double size) {
    QFont font = systemFont(size);
    font.setWeight(QFont::Bold);
    return font;
}

QFont Font::withName(const std::string& name, double size) {
    const auto dash = name.find('-');
    const std::string family = name.substr(0, dash);
    const std::string style = dash == std::string::npos ? std::string() : name.substr(dash + 1);
    std::string spaced;
    for (std::size_t i = 0; i < family.size(); ++i) {
        const char c = family[i];
        if (i > 0 && c >= 'A' && c <= 'Z' && family[i - 1] >= 'a' && family[i - 1] <= 'z')
            spaced += ' ';
        spaced += c;
    }
    QFont font(QString::fromStdString(spaced));
    font.setPixelSize(fontPixels(size));
    font.setWeight(weightOfStyle(style));
    return font;
}

}  // namespace ui
