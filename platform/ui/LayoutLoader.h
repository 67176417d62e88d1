#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tavrel {

// Loads Qt Designer layouts at run time. Widgets of our own classes named in a layout are made
// through factories registered here, so layouts can hold meters, tables and banners.
class LayoutLoader {
  public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    static void registerWidget(const QString& className, Factory factory);

    // Loads `path` (absolute, or relative to the resources' "ui" folder) as a child of `parent`.
    // Logs and returns null when the file is missing or malformed.
    static QWidget* load(const QString& path, QWidget* parent);

    static QString resolve(const QString& path);
};

} // namespace tavrel
