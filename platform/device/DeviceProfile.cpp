#include "DeviceProfile.h"

namespace tavrel {

namespace {
DeviceProfile& currentSlot() {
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

const DeviceProfile& DeviceProfile::current() {
    return currentSlot();
}

void DeviceProfile::setCurrent(const DeviceProfile& profile) {
    currentSlot() = profile;
}

} // namespace tavrel
