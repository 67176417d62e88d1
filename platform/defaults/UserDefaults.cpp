/*
 * Keeps one process-wide QSettings in INI format at the path SettingsFile gives. The typed getters
 * fall back to false, 0 or 0.0 for a missing key. Every setter and removal goes through QSettings
 * and syncs to disk at once.
 */
#include "UserDefaults.h"
#include "platform/settingsfile/SettingsFile.h"

namespace tavrel {

namespace {
QString settingsPath() {
    return QString::fromStdString(SettingsFile::defaultPath());
}
} // namespace

UserDefaults::UserDefaults() {
    reload();
}

UserDefaults& UserDefaults::standardUserDefaults() {
    // A function-local static, built on first use by the private constructor, which reads the
    // file.
    static UserDefaults defaults;
    return defaults;
}

void UserDefaults::reload() {
    // Replaces the QSettings object, so the path is asked for again; earlier writes were already
    // synced.
    settings_ = std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
}

bool UserDefaults::boolForKey(const QString& key) const {
    return settings_->value(key, false).toBool();
}

void UserDefaults::setBool(bool value, const QString& key) {
    setObject(value, key);
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    return settings_->value(key, 0).toLongLong();
}

void UserDefaults::setInteger(qint64 value, const QString& key) {
    setObject(value, key);
}

double UserDefaults::doubleForKey(const QString& key) const {
    return settings_->value(key, 0.0).toDouble();
}

QString UserDefaults::stringForKey(const QString& key) const {
    // A missing key gives an empty QString, since an invalid QVariant converts to one.
    return settings_->value(key).toString();
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    return settings_->value(key);
}

void UserDefaults::setObject(const QVariant& value, const QString& key) {
    settings_->setValue(key, value);
    settings_->sync();
}

void UserDefaults::removeObjectForKey(const QString& key) {
    settings_->remove(key);
    settings_->sync();
}

bool UserDefaults::synchronize() {
    settings_->sync();
    // Syncs, then reports whether QSettings met an error, such as a file it could not write or
    // parse.
    return settings_->status() == QSettings::NoError;
}

} // namespace tavrel
