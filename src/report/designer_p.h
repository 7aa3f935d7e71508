#pragma once
// What the designer's files share: captions of element types and system variables, and
// the snapping of positions.
#include "report/template.h"

#include <QString>
#include <cmath>

namespace report::designkit {

constexpr int kCaptionPx = 18;
constexpr int kHandlePx = 6;

inline double round2(double v, double step)
{
    return std::round(v / step) * step;
}

QString typeCaption(ElementType t);
QString variableCaption(SystemVariable v);

} // namespace report::designkit
