#pragma once

#include "ImageView.h"

// An image view styled as a round profile photo with a thin grey border and a soft
// shadow, showing the neutral user picture until its owner sets another.
class ProfileImageView : public ui::ImageView {
    Q_OBJECT

  public:
    // Round by the height the view has when made.
    explicit ProfileImageView(const QRect& frame, QWidget* parent = nullptr);

    // Whether the owner shows the user's own picture; kept for the owner only.
    bool usingUserImage() const { return usingUserImage_; }
    void setUsingUserImage(bool using_) { usingUserImage_ = using_; }

  private:
    void baseInit();

    bool usingUserImage_ = false;
};
