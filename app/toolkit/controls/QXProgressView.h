#pragma once

#include <QColor>
#include <cstdint>

#include "View.h"

// A thin progress line along the view's top edge. An animated change shows the earlier
// value at once and grows to the new one in 1 % steps, one every 4 ms; a change without
// animation draws the new value at once.
class QXProgressView : public ui::View {
    Q_OBJECT

  public:
    static constexpr double kStepSeconds = 0.004;

    explicit QXProgressView(QWidget* parent = nullptr);

    double progress() const { return progress_; }
    // Animated.
    void setProgress(double progress) { setProgress(progress, true); }
    void setProgress(double progress, bool animated);
    double previousProgress() const { return previousProgress_; }
    std::int32_t steps() const { return steps_; }
    std::int32_t currentStep() const { return currentStep_; }

    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    QColor lineColor() const { return lineColor_; }
    void setLineColor(const QColor& color);

  protected:
    void draw(QPainter& painter, const QRect& dirty) override;

  private:
    void setup();

    double progress_ = 0;
    double previousProgress_ = 0;
    std::int32_t steps_ = 0;
    std::int32_t currentStep_ = 0;
    double lineWidth_ = 1.0;
    QColor lineColor_ = Qt::black;
};
