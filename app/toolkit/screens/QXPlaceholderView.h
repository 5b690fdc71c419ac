#pragma once

#include <QPointer>
#include <QRect>
#include <cstdint>

#include "ActivityIndicatorView.h"
#include "View.h"

// A black view with a large white activity indicator turning at its centre: what shows
// while the application decides where to go.
class QXPlaceholderView : public ui::View {
    Q_OBJECT

  public:
    // The indicator gets `activityIndicatorTag` and starts at once.
    QXPlaceholderView(const QRect& frame, std::int64_t activityIndicatorTag);

    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_; }
    void setActivityIndicator(ui::ActivityIndicatorView* indicator) {
        activityIndicator_ = indicator;
    }

  protected:
    // Keeps the indicator at the centre whatever the size.
    void layoutSubviews() override;

  private:
    void centreIndicator();

    QPointer<ui::ActivityIndicatorView> activityIndicator_;
};
