#pragma once

#include <QRect>
#include <string>

#include "Image.h"
#include "View.h"

// A panel that floats over the application's background: it shows the piece of the
// background image that lies under its frame, in a rounded, bordered layer with a shadow,
// so that it seems cut out of the page. Main thread only.
class QXFloatingBox : public ui::View {
    Q_OBJECT

  public:
    // A box with `frame` over the named portrait and landscape backgrounds (image names as
    // Image::named takes them); a missing image leaves the plain fill.
    QXFloatingBox(const QRect& frame, const std::string& backgroundImagePortrait,
                  const std::string& backgroundImageLandscape, QWidget* parent = nullptr);

    // A box over the pad's portrait and landscape backgrounds on a pad, else over
    // "Bakgrunn" in both orientations. The caller takes the box.
    static QXFloatingBox* viewWithFrame(const QRect& frame);

    // Crops the background again for `rect` (frame coordinates) unless the size is the one
    // shown already: a box moved without a size change keeps its old crop.
    void resizedTo(const QRect& rect);

    // The margin content should keep below the icon. The arrow's icon layer is never made
    // in this program, so only the gap below it counts.
    void setIcon(const std::string& imageName);
    double topMargin() const { return topMargin_; }

    // The background piece shown, in points (its size is the box's size at the last crop).
    const ui::Image& shownBackground() const { return shown_; }
    QSize shownSize() const { return shownSize_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showBackgroundFor(const QRect& rect);

    ui::Image bgImage_;
    ui::Image bgImageL_;
    ui::Image shown_;
    QSize shownSize_;
    double topMargin_ = 0;
};
