/*
 * Defines LabelInfo's setter, which moves the new label into place.
 */
#include "LabelInfo.h"

#include <utility>

namespace tavrel {

void LabelInfo::setLabel(std::string label) {
    label_ = std::move(label);
}

} // namespace tavrel
