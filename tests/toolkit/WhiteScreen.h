#pragma once

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <string>

#include "View.h"
#include "ViewController.h"

// A plain white screen for a widget under test.
class WhiteScreen : public ui::ViewController {
  public:
    std::string className() const override { return "WhiteScreen"; }

  protected:
    void loadView() override {
        ui::ViewController::loadView();
        ui::setBackgroundColor(view(), Qt::white);
    }
};

// Whether two colours differ by at most `tolerance` in each component.
inline bool nearColour(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of `area` are near `colour`.
inline int countNear(const QImage& image, const QRect& area, const QColor& colour,
                     int tolerance = 40) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += nearColour(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    }
    return count;
}
