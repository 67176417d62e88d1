#pragma once

#include <QString>

#include <optional>

namespace tavrel {

// The user's cloud document container: a folder named in the settings ("cloudContainer"), for
// instance a sync client's folder or a network mount. Unset, or not a folder: no container.
class CloudContainer {
  public:
    static constexpr const char* kSettingKey = "cloudContainer";

    // The container folder; `identifier` names one of several containers (none: the first).
    static std::optional<QString> URLForUbiquityContainerIdentifier(const QString& identifier = {});
};

} // namespace tavrel
