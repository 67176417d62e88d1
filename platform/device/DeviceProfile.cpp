/*
 * Defines three fixed device profiles and one process-wide current profile, which starts as
 * phone-568h. named maps a name to its profile, and setCurrent overwrites the shared slot with a
 * copy. scaled turns phone points into this device's control size.
 */
#include "DeviceProfile.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {
DeviceProfile& currentSlot() {
    // A function-local static, so the slot exists on first use; current and setCurrent both reach
    // it here.
    static DeviceProfile profile = DeviceProfile::phone568h();
    return profile;
}
} // namespace

DeviceProfile DeviceProfile::phone() {
    return DeviceProfile{"phone", UserInterfaceIdiom::Phone, 320, 480, 2, "6.1"};
}

DeviceProfile DeviceProfile::phone568h() {
    return DeviceProfile{"phone-568h", UserInterfaceIdiom::Phone, 320, 568, 2, "6.1"};
}

DeviceProfile DeviceProfile::tablet() {
    return DeviceProfile{"tablet", UserInterfaceIdiom::Pad, 768, 1024, 1, "6.1"};
}

std::optional<DeviceProfile> DeviceProfile::named(const std::string& name) {
    if (name == "phone")
        return phone();
    if (name == "phone-568h")
        return phone568h();
    if (name == "tablet")
        return tablet();
    return std::nullopt;
}

int DeviceProfile::majorSystemVersion() const {
    // Like reading a number from text: leading spaces and a sign, then digits up to the first
    // other character.
    std::size_t i = systemVersion.find_first_not_of(" \t");
    // Empty or all-blank text has no digits and reads as 0.
    if (i == std::string::npos)
        return 0;
    const bool negative = systemVersion[i] == '-';
    if (systemVersion[i] == '-' || systemVersion[i] == '+')
        ++i;
    int major = 0;
    for (; i < systemVersion.size() && systemVersion[i] >= '0' && systemVersion[i] <= '9'; ++i)
        major = std::min(major * 10 + (systemVersion[i] - '0'), 1000000);
    return negative ? -major : major;
}

int DeviceProfile::scaled(double points) const {
    // Rounds to the nearest integer: on a tablet, 15 points times 1.5 is 22.5, which lround makes
    // 23.
    return static_cast<int>(std::lround(points * controlScale()));
}

const DeviceProfile& DeviceProfile::current() {
    return currentSlot();
}

void DeviceProfile::setCurrent(const DeviceProfile& profile) {
    currentSlot() = profile;
}

} // namespace tavrel
