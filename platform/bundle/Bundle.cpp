#include "Bundle.h"

#include "platform/files/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace tavrel {

namespace {

QVariant readValue(QXmlStreamReader& xml);

QVariant readDict(QXmlStreamReader& xml) {
    QVariantMap map;
    QString key;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("key"))
            key = xml.readElementText();
        else
            map.insert(key, readValue(xml));
    }
    return map;
}

QVariant readValue(QXmlStreamReader& xml) {
    const auto name = xml.name();
    if (name == QLatin1String("dict"))
        return readDict(xml);
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement())
            list.append(readValue(xml));
        return list;
    }
    if (name == QLatin1String("string"))
        return xml.readElementText();
    if (name == QLatin1String("integer"))
        return xml.readElementText().toLongLong();
    if (name == QLatin1String("real"))
        return xml.readElementText().toDouble();
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        xml.skipCurrentElement();
        return value;
    }
    xml.skipCurrentElement();
    return QVariant();
}

} // namespace

Bundle& Bundle::mainBundle() {
    static Bundle bundle;
    return bundle;
}

QString Bundle::resourcePath() const {
    return QString::fromStdString(Folders::resourcesDirectory());
}

QString Bundle::pathForResource(const QString& name, const QString& type) const {
    const QString path = resourcePath() + "/" + name + (type.isEmpty() ? "" : "." + type);
    return QFileInfo::exists(path) ? path : QString();
}

QVariantMap Bundle::infoDictionary() const {
    static const QVariantMap info = readPropertyList(pathForResource("Info", "plist")).toMap();
    return info;
}

QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const {
    return infoDictionary().value(key);
}

QVariant Bundle::readPropertyList(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error != nullptr)
            *error = file.errorString();
        return QVariant();
    }
    QXmlStreamReader xml(&file);
    QVariant result;
    if (xml.readNextStartElement() && xml.name() == QLatin1String("plist") &&
        xml.readNextStartElement())
        result = readValue(xml);
    if (xml.hasError()) {
        if (error != nullptr)
            *error = xml.errorString();
        return QVariant();
    }
    return result;
}

} // namespace tavrel
