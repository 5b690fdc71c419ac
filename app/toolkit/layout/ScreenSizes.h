#pragma once

#include <cstdint>

#include "QXDeviceInfo.h"

// Per-screen-size constants of a layout constraint, as a scene sets them: each setter
// takes effect only on its size of phone, so a scene can give all three and each device
// keeps its own. Works on any constraint with constant() and setConstant(double).
class ScreenSizes {
  public:
    // Device types of QXDeviceInfo::getDeviceType.
    static constexpr std::int32_t kIPhone4 = 1;  // 480 points high
    static constexpr std::int32_t kIPhone5 = 2;  // 568 points high

    // The constraint's constant now, whatever device.
    template <class Constraint>
    static double iPhone4_Constant(const Constraint& constraint) {
        return constraint.constant();
    }
    template <class Constraint>
    static double iPhone5_Constant(const Constraint& constraint) {
        return constraint.constant();
    }
    template <class Constraint>
    static double iPhone6AndHigher_Constant(const Constraint& constraint) {
        return constraint.constant();
    }

    // On a 480-point phone only.
    template <class Constraint>
    static void setIPhone4_Constant(Constraint& constraint, double constant) {
        if (QXDeviceInfo::getDeviceType() == kIPhone4) constraint.setConstant(constant);
    }
    // On a 568-point phone only.
    template <class Constraint>
    static void setIPhone5_Constant(Constraint& constraint, double constant) {
        if (QXDeviceInfo::getDeviceType() == kIPhone5) constraint.setConstant(constant);
    }
    // On a 667-point phone or larger, the pad included.
    template <class Constraint>
    static void setIPhone6AndHigher_Constant(Constraint& constraint, double constant) {
        if (QXDeviceInfo::getDeviceType() > kIPhone5) constraint.setConstant(constant);
    }
};
