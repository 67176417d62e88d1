/*
 * Gives the sheets built in code one shared look: a Qt style sheet keyed to the sheet's object
 * name, and helpers that build the root column, navigation bar, captions, scrolling column and
 * action buttons. prepareSheet puts the style sheet on the sheet itself. The other helpers only
 * set object names ("navigationBar", "caption", "content") or the "class" property, and the
 * sheet's selectors match those widgets once they sit under that sheet. Every size is given in
 * points and passed through DeviceProfile::scaled, so the same calls fit a phone or a tablet.
 */
#include "SheetLook.h"

#include "platform/device/DeviceProfile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavrel::sheetlook {

QString styleSheet(const QString& sheetName, const DeviceProfile& device) {
    // Turns a size in points into the device's whole pixel count as text, for the %2 to %7
    // placeholders below.
    const auto px = [&device](double points) { return QString::number(device.scaled(points)); };
    // The multi-argument arg fills %1 with the sheet's name and %2 to %7, in order, with the
    // scaled 17, 13, 15, 8, 6 and 12 points. Placeholders used more than once (%3, %4, %6) get the
    // same value each time, so %6 is both a field's side padding and an action button's top and
    // bottom padding.
    return QString(
               "#%1 { background-color: #f4f5f7; }"
               " #navigationBar { background-color: #2b2e35; }"
               " #navigationBar QLabel { color: white; font-weight: bold; font-size: %2px; }"
               " #navigationBar QPushButton { color: white; background: transparent;"
               " border: 1px solid #6b7080; border-radius: 5px; padding: 2px %5px;"
               " font-size: %3px; }"
               " #navigationBar QPushButton:disabled { color: #777; border-color: #444; }"
               " QScrollArea, #content { background: transparent; border: none; }"
               " #caption { color: #555; font-size: %3px; }"
               " #note { color: #555; font-size: %3px; }"
               " #statusLabel, #attachmentLabel { color: #222; font-size: %3px; }"
               " QComboBox { font-size: %4px; }"
               " QLineEdit, QPlainTextEdit { color: #222; background: white;"
               " border: 1px solid #b8bcc6; border-radius: 6px; padding: 2px %6px;"
               " font-size: %4px; }"
               " QLineEdit:disabled, QPlainTextEdit:disabled { color: #777; background: #eceef2; }"
               " QPushButton[class=\"action\"] { background-color: #3b6fd6; color: white;"
               " border: none; border-radius: 6px; padding: %6px %7px; font-size: %3px; }"
               " QPushButton[class=\"action\"]:disabled { background-color: #a9bde6; }")
        .arg(sheetName, px(17), px(13), px(15), px(8), px(6), px(12));
}

QVBoxLayout* prepareSheet(QWidget* sheet, const DeviceProfile& device, const QString& extraStyle) {
    sheet->setAutoFillBackground(true);
    // A plain QWidget paints the "#name { background-color }" rule only with WA_StyledBackground
    // set.
    sheet->setAttribute(Qt::WA_StyledBackground);
    // The sheet's object name must already be set, because the first rule selects on it; a name
    // set later leaves that rule unmatched. extraStyle comes last, so its rules win over equally
    // specific ones before it.
    sheet->setStyleSheet(styleSheet(sheet->objectName(), device) + extraStyle);
    auto* root = new QVBoxLayout(sheet);
    // No margins or spacing, so the navigation bar and the content meet the sheet's edges and each
    // other.
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    return root;
}

// Both buttons are reparented into the bar, which then owns them; neither may be null, since the
// loop calls them.
QWidget* navigationBar(QWidget* parent, QPushButton* left, const QString& title, QPushButton* right,
                       const DeviceProfile& device) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("navigationBar");
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(device.scaled(44));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(device.scaled(6), 0, device.scaled(6), 0);
    auto* name = new QLabel(title, bar);
    name->setAlignment(Qt::AlignCenter);
    for (QPushButton* button : {left, right}) {
        button->setParent(bar);
        button->setMinimumSize(device.scaled(64), device.scaled(30));
    }
    row->addWidget(left);
    // Stretch 1 gives the title all the spare width between the buttons, and its centred alignment
    // puts the text in the middle of that space.
    row->addWidget(name, 1);
    row->addWidget(right);
    return bar;
}

// The buddy lets the label's shortcut move focus to the field.
QLabel* caption(const QString& text, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName("caption");
    label->setBuddy(field);
    // The spoken name drops one trailing colon: "Name:" names the field "Name".
    QString name = text;
    if (name.endsWith(':'))
        name.chop(1);
    field->setAccessibleName(name);
    return label;
}

ScrollingColumn scrollingColumn(QWidget* parent, const QString& scrollName,
                                const DeviceProfile& device) {
    auto* scroll = new QScrollArea(parent);
    // A resizable widget follows the scroll area's width, and with the horizontal bar off the
    // column only ever scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->verticalScrollBar()->setAccessibleName(scrollName);
    auto* content = new QWidget(scroll);
    content->setObjectName("content");
    auto* column = new QVBoxLayout(content);
    const int margin = device.scaled(16);
    // The sides and bottom get 16 points and the top 12, with 4 points between fields.
    column->setContentsMargins(margin, device.scaled(12), margin, margin);
    column->setSpacing(device.scaled(4));
    return {scroll, content, column};
}

QPushButton* actionButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // This dynamic property is what the QPushButton[class="action"] rules of styleSheet match.
    button->setProperty("class", "action");
    return button;
}

} // namespace tavrel::sheetlook
