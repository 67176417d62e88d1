#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tavrel {

struct DeviceProfile;

// The look of the app's screens for the sheets built in code rather than from a layout (mail,
// e-mail account, Backup…): the screens' light background, their dark navigation bar, captions over
// white rounded fields and blue action buttons, at the device's sizes (the tablet's 1.5 times the
// phone's).
namespace sheetlook {

// The style sheet for a sheet whose object name is `sheetName`.
QString styleSheet(const QString& sheetName, const DeviceProfile& device);

// Gives `sheet` the look (background, the style sheet for its object name plus `extraStyle`) and
// its root column, edge to edge: the navigation bar and the content go in it.
QVBoxLayout* prepareSheet(QWidget* sheet, const DeviceProfile& device,
                          const QString& extraStyle = {});

// A navigation bar (object name "navigationBar") with `left` and `right` beside a centred title.
QWidget* navigationBar(QWidget* parent, QPushButton* left, const QString& title, QPushButton* right,
                       const DeviceProfile& device);

// A caption over `field` (object name "caption"); screen readers name the field by it.
QLabel* caption(const QString& text, QWidget* field, QWidget* parent);

// A column of fields that scrolls on a phone's short screen (object name "content" inside a
// frameless scroll area); `scrollName` names its scroll bar for screen readers.
struct ScrollingColumn {
    QScrollArea* scroll;
    QWidget* content;
    QVBoxLayout* column;
};
ScrollingColumn scrollingColumn(QWidget* parent, const QString& scrollName,
                                const DeviceProfile& device);

// A blue button of the sheet's actions (object name `name`, class "action").
QPushButton* actionButton(const QString& text, const char* name, QWidget* parent);

} // namespace sheetlook
} // namespace tavrel
