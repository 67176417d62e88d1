/*
 * Loads layout files, making the classes named in them through factories kept in a static hash.
 * Where no factory matches, the built-in loader makes the class. load resolves the path, opens the
 * file and runs the loader. A class is only made by its factory if it was registered before load
 * runs. Registering the same class name again replaces its factory.
 */
#include "LayoutLoader.h"

#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QUiLoader>
#include <QWidget>

namespace tavrel {

namespace {

// A function-local static exists on first use, whatever order static objects are set up in.
QHash<QString, LayoutLoader::Factory>& factories() {
    static QHash<QString, LayoutLoader::Factory> map;
    return map;
}

class Loader : public QUiLoader {
  public:
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        auto it = factories().constFind(className);
        // A registered class name takes precedence over a built-in class of the same name.
        QWidget* widget = it == factories().constEnd()
                              ? QUiLoader::createWidget(className, parent, name)
                              : (*it)(parent);
        if (widget == nullptr)
            return nullptr;
        // Factories receive only the parent, so the object name from the layout is applied here.
        if (it != factories().constEnd())
            widget->setObjectName(name);
        // Labels show labels and memo names as typed: markup stays text and never loads files.
        // Set before the layout's own properties, so a layout may still ask for rich text.
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setTextFormat(Qt::PlainText);
        return widget;
    }
};

} // namespace

void LayoutLoader::registerWidget(const QString& className, Factory factory) {
    factories().insert(className, std::move(factory));
}

QString LayoutLoader::resolve(const QString& path) {
    if (QDir::isAbsolutePath(path))
        return path;
    // Relative paths are not checked here. A missing file fails at the open in load.
    return QString::fromStdString(Folders::resourcesDirectory()) + "/ui/" + path;
}

QWidget* LayoutLoader::load(const QString& path, QWidget* parent) {
    const QString full = resolve(path);
    QFile file(full);
    if (!file.open(QIODevice::ReadOnly)) {
        platformLogAt(tavrel::LogLevel::Warning, "Could not load the layout \"%s\": %s",
                      full.toUtf8().constData(), file.errorString().toUtf8().constData());
        return nullptr;
    }
    Loader loader;
    QWidget* widget = loader.load(&file, parent);
    if (widget == nullptr)
        platformLogAt(tavrel::LogLevel::Warning, "Could not load the layout \"%s\": %s",
                      full.toUtf8().constData(), loader.errorString().toUtf8().constData());
    // With a non-null parent, the widget is owned by that parent. Otherwise the caller owns it.
    return widget;
}

} // namespace tavrel
