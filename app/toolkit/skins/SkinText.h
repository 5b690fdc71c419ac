#pragma once

#include <QBrush>
#include <QColor>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Image.h"

// A colour a merchant skin gives: a solid colour, or an image tiled as a pattern. The
// default value is no colour.
class SkinColor {
  public:
    SkinColor() = default;
    // A solid colour; an invalid colour gives no colour.
    explicit SkinColor(const QColor& color);
    // The image repeated in both directions; a null image gives no colour.
    static SkinColor pattern(const ui::Image& image);

    bool isNull() const { return !color_.isValid() && image_.isNull(); }
    bool isPattern() const { return !image_.isNull(); }
    // The solid colour; invalid for a pattern or no colour.
    const QColor& color() const { return color_; }
    // The pattern's image; null for a solid colour or no colour.
    const ui::Image& patternImage() const { return image_; }
    // What a view fills with: the colour, or the pattern's pixels at the image's scale;
    // Qt::NoBrush for no colour.
    QBrush brush() const;

  private:
    QColor color_;
    ui::Image image_;
};

// The skin text: one JSON object (ISO 8859-1 on disk and on the wire, UTF-8 here) whose
// keys, matched without regard to case, each set one field of a skin. A key that is
// missing, or whose value is of the wrong kind (a number where a text belongs, or the
// reverse), leaves its field as it was.
struct SkinText {
    std::optional<QColor> navBarTintColor;  // invalid: no colour
    std::optional<ui::Image> logo;          // null: no image
    std::optional<SkinColor> infoBarTextColor;
    std::optional<SkinColor> infoBarBackgroundColor;
    std::optional<SkinColor> backgroundColor;
    std::optional<ui::Image> backgroundImage;
    std::optional<SkinColor> backgroundTextColor;
    // The numbers as their integer values; what they mean is the skin's business.
    std::optional<std::int64_t> infoButtonType;
    std::optional<std::int64_t> isCobrandedSkin;
    std::optional<std::int64_t> logoAsToolbar;
    std::optional<std::string> skinName;

    // The fields `json` names; none when it is not a JSON object.
    static std::optional<SkinText> read(std::string_view json);

    // Image text: "<scale x 10>;<hex>" or "<hex>" alone (scale 1); the hexadecimal digits
    // are the bytes of a PNG or JPEG file. A null image when the digits or the file do
    // not decode. The scale is the prefix divided by ten, the remainder dropped; a scale
    // below one, which no image can have, is taken as one.
    static ui::Image imageFromText(std::string_view text);
    // Colour text: "pattern(<image text>)" tiles the image; anything else is a
    // hexadecimal colour (ColorHex). No colour when it does not decode.
    static SkinColor colorFromText(std::string_view text);
};
