#pragma once

#include <QColor>

#include <array>

namespace tavrel {

// An immutable colour as the meters see it: either grey (white, alpha) or RGBA, each component
// 0..1. The component count matters: the OpenGL meter draws only four-component colours.
class MeterColor {
  public:
    static MeterColor rgba(float red, float green, float blue, float alpha);
    static MeterColor grey(float white, float alpha);

    int numberOfComponents() const { return count_; }
    // numberOfComponents() values, alpha last.
    const float* components() const { return components_.data(); }
    float alpha() const { return components_[static_cast<std::size_t>(count_ - 1)]; }

    // A copy whose alpha is replaced by `alpha` (not multiplied).
    MeterColor withAlpha(float alpha) const;

    QColor toQColor() const;

    bool operator==(const MeterColor& other) const = default;

  private:
    MeterColor() = default;

    int count_ = 4;
    std::array<float, 4> components_{};
};

} // namespace tavrel
