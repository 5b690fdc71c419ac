#pragma once

#include <QFont>
#include <string>

namespace ui {

// Fonts as the screens name them: the system font, or a font by its full name, family
// and style joined by "-" ("Roboto-Medium", "HelveticaNeue-Bold"). Sizes are in points,
// one point a device-independent pixel; Qt takes whole pixels, so a size is rounded.
class Font {
  public:
    static QFont systemFont(double size);
    static QFont boldSystemFont(double size);
    // The family of the name's first part, with a blank before each inner capital
    // ("HelveticaNeue" -> "Helvetica Neue"), and the weight its style names (Thin, Light,
    // Regular, Medium, Bold, Black; Regular when there is none). A family the system does
    // not have gives what Qt's font matching gives for an unknown family.
    static QFont withName(const std::string& name, double size);
};

}  // namespace ui
