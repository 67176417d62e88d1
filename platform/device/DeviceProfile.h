#pragma once

#include <optional>
#include <string>

namespace tavrel {

enum class UserInterfaceIdiom { Phone, Pad };

// The device the app behaves as: it answers the questions a phone app asks of its hardware
// (idiom, screen size in points, scale, system version), whatever monitor it runs on.
struct DeviceProfile {
    std::string name;
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    double screenWidthPoints = 320;
    double screenHeightPoints = 568;
    double scale = 2;
    std::string systemVersion = "6.1";

    // The system version's first piece read as an integer: its leading digits ("4b1" is 4,
    // "10.2" is 10); 0 when it starts with none.
    int majorSystemVersion() const;

    // How much larger controls are drawn than on a phone: the tablet's layouts are 1.5 times
    // the phone's, and so are the controls that code sizes (thumbs, row controls, alerts).
    double controlScale() const { return idiom == UserInterfaceIdiom::Pad ? 1.5 : 1.0; }
    // A length in phone points, scaled for this device's controls.
    int scaled(double points) const;

    static DeviceProfile phone();     // 320x480 points, scale 2
    static DeviceProfile phone568h(); // 320x568 points, scale 2
    static DeviceProfile tablet();    // 768x1024 points, scale 1

    // "phone", "phone-568h" or "tablet"; nothing for an unknown name.
    static std::optional<DeviceProfile> named(const std::string& name);

    static const DeviceProfile& current();
    static void setCurrent(const DeviceProfile& profile);
};

} // namespace tavrel
