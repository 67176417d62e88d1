/*
 * Builds meter colours in two layouts: grey keeps white and alpha in the first two slots, and RGBA
 * uses all four, so alpha always sits at index count_ - 1.
 */
#include "MeterColor.h"

namespace tavrel {

MeterColor MeterColor::rgba(float red, float green, float blue, float alpha) {
    MeterColor c;
    c.count_ = 4;
    c.components_ = {red, green, blue, alpha};
    return c;
}

MeterColor MeterColor::grey(float white, float alpha) {
    MeterColor c;
    c.count_ = 2;
    c.components_ = {white, alpha, 0.0f, 0.0f};
    return c;
}

MeterColor MeterColor::withAlpha(float alpha) const {
    MeterColor c = *this;
    c.components_[static_cast<std::size_t>(count_ - 1)] = alpha;
    return c;
}

QColor MeterColor::toQColor() const {
    if (count_ == 2)
        return QColor::fromRgbF(components_[0], components_[0], components_[0], components_[1]);
    return QColor::fromRgbF(components_[0], components_[1], components_[2], components_[3]);
}

} // namespace tavrel
