#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace tavrel {

// Small persistent settings of the app, stored with QSettings in
// $XDG_CONFIG_HOME/tavrel/tavrel.conf. Every write is saved at once.
class UserDefaults {
  public:
    static UserDefaults& standardUserDefaults();

    bool boolForKey(const QString& key) const;
    void setBool(bool value, const QString& key);
    qint64 integerForKey(const QString& key) const;
    void setInteger(qint64 value, const QString& key);
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QVariant objectForKey(const QString& key) const;
    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    bool synchronize();

    // Re-reads the file (after the path or the environment changed, e.g. in tests).
    void reload();

  private:
    UserDefaults();
    std::unique_ptr<QSettings> settings_;
};

} // namespace tavrel
