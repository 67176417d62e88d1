#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tavrel {

// The app's resources folder and its information property list ("Info.plist").
class Bundle {
  public:
    static Bundle& mainBundle();

    QString resourcePath() const;
    // Full path of "<name>.<type>" in the resources, or empty when there is none.
    QString pathForResource(const QString& name, const QString& type) const;

    // The information property list, read once.
    QVariantMap infoDictionary() const;
    QVariant objectForInfoDictionaryKey(const QString& key) const;

    // Parses an XML property list (dict, array, string, integer, real, true/false).
    static QVariant readPropertyList(const QString& path, QString* error = nullptr);
};

} // namespace tavrel
