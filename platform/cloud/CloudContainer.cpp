#include "CloudContainer.h"

#include "platform/defaults/UserDefaults.h"

#include <QFileInfo>

namespace tavrel {

std::optional<QString> CloudContainer::URLForUbiquityContainerIdentifier(const QString&) {
    const QString path = UserDefaults::standardUserDefaults().stringForKey(kSettingKey);
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    return QFileInfo(path).absoluteFilePath();
}

} // namespace tavrel
