/*
 * Builds one table row as a widget: a content view holding a bold text label and an image view,
 * plus a detail button, a chevron indicator, a round delete control and a "Delete" confirmation
 * button, all sized in phone points scaled for the device. Each state setter stores its flag, then
 * either repaints or reruns layoutSubviews(), which picks the visible controls and gives the
 * content view the space they leave. Control clicks reach the owning table through table_, and are
 * dropped while it is null. Widgets from a layout file are moved into the content view by
 * adoptContent(), which also runs on every resize.
 */
#include "TableViewCell.h"

#include "AccessibleFactory.h"
#include "FaceButton.h"
#include "ImageView.h"
#include "LayoutLoader.h"
#include "TableView.h"

#include "TextElision.h"

#include "platform/device/DeviceProfile.h"
#include "platform/log/PlatformLog.h"

#include <QAccessible>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace tavrel {

namespace {

// Phone sizes, in points; the device's control scale enlarges them (tablet rows).
constexpr int kEditingIndent = 38;
// kControlSide is the square for the delete control and detail button, kDeleteButtonWidth the
// confirmation button's width, kIconSide the box the round faces are drawn in.
constexpr int kControlSide = 30;
constexpr int kDeleteButtonWidth = 64;
constexpr int kIconSide = 22;

// Turns phone points into pixels for the current device; the constructor's 44-point row height
// goes through here.
int scaled(double points) {
    return DeviceProfile::current().scaled(points);
}

// A face drawn in phone points, scaled for the device and at twice the resulting size, so it
// stays sharp on scale-2 devices and in a window twice the screen's size.
QPixmap drawIcon(QSize points, const std::function<void(QPainter&)>& draw) {
    const qreal scale = DeviceProfile::current().controlScale();
    // The pixmap is twice the scaled size with a device pixel ratio of 2, so its logical size
    // equals the scaled size while it holds twice the pixels each way.
    QPixmap pixmap(QSize(scaled(points.width()), scaled(points.height())) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painting on a ratio-2 pixmap already works in logical units, so only controlScale is applied
    // here and draw() can work in phone points.
    painter.scale(scale, scale);
    draw(painter);
    return pixmap;
}

// Draws an open '>' through three points, from size/2 left and size above the tip, to the tip, to
// size/2 left and size below; e.g. tip (7.5, 8) with size 5 gives (5, 3), (7.5, 8), (5, 13).
void drawChevron(QPainter& painter, QPointF tip, qreal size, const QColor& colour, qreal width) {
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(
        QList<QPointF>{tip + QPointF(-size / 2, -size), tip, tip + QPointF(-size / 2, size)});
}

// Drawn in a 22-point box.
void drawDetailDisclosure(QPainter& p) {
    // A white-rimmed blue disc inset one point in the 22-point box, with a white chevron whose tip
    // is at its vertical centre.
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(36, 112, 216));
    p.drawEllipse(QRectF(1, 1, 20, 20));
    drawChevron(p, QPointF(14, 11), 4, Qt::white, 2.5);
}

// A grey chevron in a 10x16-point pixmap, used as the disclosure indicator label's image.
QPixmap disclosureIndicatorFace() {
    return drawIcon(QSize(10, 16), [](QPainter& p) {
        drawChevron(p, QPointF(7.5, 8), 5, QColor(128, 128, 128), 2.5);
    });
}

// A red disc like the detail button's, crossed by a centred white bar 11 points wide and 3 high.
void drawDeleteControl(QPainter& p) {
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(218, 40, 40));
    p.drawEllipse(QRectF(1, 1, 20, 20));
    p.fillRect(QRectF(5.5, 9.5, 11, 3), Qt::white);
}

} // namespace

TableViewCell::TableViewCell(QWidget* parent) : TableViewCell(QString(), parent) {}

TableViewCell::TableViewCell(const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent), reuseIdentifier_(reuseIdentifier) {
    AccessibleFactory::install();
    // Starts 320 wide and a scaled 44 points high; a later resize by the table reruns adoption and
    // layout through resizeEvent().
    resize(320, scaled(44));

    contentView_ = new QWidget(this);
    contentView_->setObjectName("contentView");

    textLabel_ = new QLabel(contentView_);
    textLabel_->setObjectName("textLabel");
    QFont font = textLabel_->font();
    font.setPixelSize(scaled(20));
    font.setBold(true);
    textLabel_->setFont(font);
    TextElision::apply(textLabel_);
    textLabel_->hide();

    imageView_ = new ImageView(contentView_);
    imageView_->setObjectName("imageView");
    imageView_->hide();

    accessoryButton_ = new FaceButton(QSizeF(kIconSide, kIconSide), drawDetailDisclosure, this);
    accessoryButton_->setObjectName("accessoryButton");
    accessoryButton_->setAutoRaise(true);
    // Tab goes from the list to the next control, not through every row: the table's keys
    // reach the row's actions.
    accessoryButton_->setFocusPolicy(Qt::NoFocus);
    accessoryButton_->setIconSize(QSize(scaled(kIconSide), scaled(kIconSide)));
    accessoryButton_->hide();
    // table_ is a QPointer, so a click after the table is destroyed finds null and does nothing.
    connect(accessoryButton_, &QToolButton::clicked, this, [this] {
        if (table_ != nullptr)
            table_->accessoryButtonPressed(this);
    });

    disclosureIndicator_ = new QLabel(this);
    disclosureIndicator_->setObjectName("disclosureIndicator");
    disclosureIndicator_->setPixmap(disclosureIndicatorFace());
    disclosureIndicator_->setAlignment(Qt::AlignCenter);
    disclosureIndicator_->hide();

    deleteControl_ = new FaceButton(QSizeF(kIconSide, kIconSide), drawDeleteControl, this);
    deleteControl_->setObjectName("deleteControl");
    deleteControl_->setAutoRaise(true);
    deleteControl_->setIconSize(QSize(scaled(kIconSide), scaled(kIconSide)));
    deleteControl_->hide();
    connect(deleteControl_, &QToolButton::clicked, this, [this] {
        if (table_ != nullptr)
            table_->deleteControlPressed(this);
    });

    // Unlike the two round controls, this button keeps its default focus policy, so
    // controlsInReadingOrder() can keep it.
    deleteConfirmationButton_ = new QPushButton("Delete", this);
    deleteConfirmationButton_->setObjectName("deleteConfirmationButton");
    deleteConfirmationButton_->setStyleSheet(
        QString("QPushButton { color: white; font-weight: bold; font-size: %1px;"
                " background-color: #d42a2a; border: 1px solid #a01818; border-radius: %2px; }")
            .arg(scaled(13))
            .arg(scaled(5)));
    deleteConfirmationButton_->hide();
    connect(deleteConfirmationButton_, &QPushButton::clicked, this, [this] {
        if (table_ != nullptr)
            table_->deleteConfirmationPressed(this);
    });

    // Colours the label and sets the "selected" property for the unselected state, then places
    // everything for the starting size.
    refreshTextColor();
    layoutSubviews();
}

TableViewCell::~TableViewCell() = default;

TableViewCell* TableViewCell::loadFromLayout(const QString& path) {
    QWidget* top = LayoutLoader::load(path, nullptr);
    if (top == nullptr)
        return nullptr;
    // The layout's top widget may be the cell itself, or the cell may sit anywhere below it.
    auto* cell = qobject_cast<TableViewCell*>(top);
    if (cell == nullptr)
        cell = top->findChild<TableViewCell*>();
    if (cell == nullptr) {
        platformLog("The layout \"%s\" holds no table cell", path.toUtf8().constData());
        delete top;
        return nullptr;
    }
    // A nested cell is detached before its wrapper is deleted, so deleting the wrapper does not
    // take the cell with it.
    if (cell != top) {
        cell->setParent(nullptr);
        delete top;
    }
    // Content moves into the content view first, so awakeFromLayout() finds it in place, and the
    // final layout fits the controls around it.
    cell->adoptContent();
    cell->awakeFromLayout();
    cell->layoutSubviews();
    return cell;
}

void TableViewCell::adoptContent() {
    // Only direct children of the cell move; widgets already moved sit under the content view, so
    // repeated calls from resizeEvent() touch only newly added ones.
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child == contentView_ || child == accessoryButton_ || child == disclosureIndicator_ ||
            child == deleteControl_ || child == deleteConfirmationButton_ || child->isWindow())
            continue;
        // Layout widgets are placed in cell coordinates, which are content coordinates while
        // the content view sits at the cell's origin.
        const bool hidden = child->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
                            child->testAttribute(Qt::WA_WState_Hidden);
        // Geometry is read before reparenting and set again after, so each widget keeps its
        // position, now relative to the content view.
        const QRect geometry = child->geometry();
        child->setParent(contentView_);
        child->setGeometry(geometry);
        // Reparenting hides a widget, so each one not explicitly hidden before the move is shown
        // again.
        if (!hidden)
            child->show();
    }
}

void TableViewCell::setAccessoryType(AccessoryType type) {
    if (accessoryType_ == type)
        return;
    accessoryType_ = type;
    layoutSubviews();
}

// animated is ignored; only text colour and background change, so a repaint is enough and layout
// is not rerun.
void TableViewCell::setSelected(bool selected, bool animated) {
    Q_UNUSED(animated);
    if (selected_ == selected)
        return;
    selected_ = selected;
    refreshTextColor();
    update();
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
    Q_UNUSED(animated);
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    refreshTextColor();
    update();
}

// No early return: layout reruns even when the flag is unchanged, and leaving editing drops any
// confirmation, so the "Delete" button never shows outside editing.
void TableViewCell::setEditing(bool editing, bool animated) {
    Q_UNUSED(animated);
    editing_ = editing;
    if (!editing)
        showingDeleteConfirmation_ = false;
    layoutSubviews();
}

void TableViewCell::setEditingStyle(EditingStyle style) {
    editingStyle_ = style;
    if (style != EditingStyle::Delete)
        showingDeleteConfirmation_ = false;
    layoutSubviews();
}

void TableViewCell::setShowingDeleteConfirmation(bool showing) {
    // The confirmation needs an editing row with the Delete style; passing true to a cell not in
    // editing leaves it false.
    showingDeleteConfirmation_ = showing && editing_ && editingStyle_ == EditingStyle::Delete;
    layoutSubviews();
}

void TableViewCell::setAccessibleCheckState(CheckState state) {
    if (checkState_ == state)
        return;
    checkState_ = state;
    // The event is sent only while an accessibility client is active; it marks checked and
    // checkable as changed, and TableViewCellAccessible::state() supplies the new values.
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        changed.checkable = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

QList<QWidget*> TableViewCell::controlsInReadingOrder() const {
    QList<QWidget*> content = contentView_->findChildren<QWidget*>();
    // Content widgets are ordered by left edge in content coordinates, nested ones included;
    // stable_sort keeps findChildren's order for equal x.
    std::stable_sort(content.begin(), content.end(), [this](QWidget* a, QWidget* b) {
        return a->mapTo(contentView_, QPoint()).x() < b->mapTo(contentView_, QPoint()).x();
    });
    QList<QWidget*> controls{deleteControl_};
    controls << content << deleteConfirmationButton_ << accessoryButton_;
    // Widgets without Tab focus drop out, among them the accessory button, which the constructor
    // set to NoFocus.
    controls.removeIf([](const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) == 0; });
    return controls;
}

QString TableViewCell::rowTitle() const {
    if (!textLabel_->text().isEmpty())
        return textLabel_->text();
    return accessibleName();
}

void TableViewCell::nameDeleteControls() {
    // The control asks, the button it brings up confirms: each says which row it deletes.
    const QString title = rowTitle().isEmpty() ? QString("this row") : rowTitle();
    const QString ask = "Delete " + title;
    const QString confirm = "Yes, delete " + title;
    // A name is replaced only while empty or still the last automatic one, so a screen's own name
    // survives; renaming a row from "Milk" to "Eggs" turns "Delete Milk" into "Delete Eggs".
    if (deleteControl_->accessibleName().isEmpty() ||
        deleteControl_->accessibleName() == autoDeleteName_)
        deleteControl_->setAccessibleName(ask);
    if (deleteConfirmationButton_->accessibleName().isEmpty() ||
        deleteConfirmationButton_->accessibleName() == autoConfirmName_)
        deleteConfirmationButton_->setAccessibleName(confirm);
    // The automatic names are stored even when not applied, so later calls can still tell a
    // screen-set name from an automatic one.
    autoDeleteName_ = ask;
    autoConfirmName_ = confirm;
}

// Clears only selection and highlight; editing, accessory, check state and content are kept.
void TableViewCell::prepareForReuse() {
    setHighlighted(false);
    setSelected(false);
}

void TableViewCell::layoutSubviews() {
    const int w = width();
    const int h = height();
    const int side = scaled(kControlSide);

    // With the delete control, content is indented a scaled 38 points and the control sits 4
    // points from the left edge, vertically centred.
    const bool showsDeleteControl = editing_ && editingStyle_ == EditingStyle::Delete;
    if (showsDeleteControl)
        nameDeleteControls();
    deleteControl_->setVisible(showsDeleteControl);
    const int left = showsDeleteControl ? scaled(kEditingIndent) : 0;
    if (showsDeleteControl)
        deleteControl_->setGeometry(scaled(4), (h - side) / 2, side, side);

    // right is the width kept free on the right; at most one element shows there, chosen in this
    // order: confirmation button, detail button, chevron.
    int right = 0;
    deleteConfirmationButton_->setVisible(showingDeleteConfirmation_);
    const bool showsAccessory = !editing_ && !showingDeleteConfirmation_;
    const bool detail = showsAccessory && accessoryType_ == AccessoryType::DetailDisclosureButton;
    const bool indicator = showsAccessory && accessoryType_ == AccessoryType::DisclosureIndicator;
    accessoryButton_->setVisible(detail);
    disclosureIndicator_->setVisible(indicator);
    if (showingDeleteConfirmation_) {
        const int buttonWidth = scaled(kDeleteButtonWidth);
        // Height is the control side, capped at the row height less 8 and never negative; at scale
        // 1 with a 44-point row, min(30, 36) gives 30.
        const int height = std::min(side, std::max(0, h - scaled(8)));
        deleteConfirmationButton_->setGeometry(w - buttonWidth - scaled(8), (h - height) / 2,
                                               buttonWidth, height);
        deleteConfirmationButton_->raise();
        // At scale 1 this reserves 80 points: the 64-point button, 8 to the edge and 8 before the
        // content.
        right = buttonWidth + scaled(16);
    } else if (detail) {
        // At scale 1 the button spans w-36 to w-6 and 42 points are reserved, leaving a 6-point
        // gap to the content.
        accessoryButton_->setGeometry(w - side - scaled(6), (h - side) / 2, side, side);
        right = side + scaled(12);
    } else if (indicator) {
        // At scale 1 the chevron spans w-24 to w-10 at full height; 28 reserved leave a 4-point
        // gap.
        disclosureIndicator_->setGeometry(w - scaled(24), 0, scaled(14), h);
        right = scaled(28);
    }

    // The content ends above the separator line.
    contentView_->setGeometry(left, 0, std::max(0, w - left - right), std::max(0, h - 1));
    // Lowered so the controls, also children of the cell, stack above the content.
    contentView_->lower();

    const int cw = contentView_->width();
    const int ch = contentView_->height();
    const int margin = scaled(10);
    int x = margin;
    const QPixmap image = imageView_->pixmap();
    imageView_->setVisible(!image.isNull());
    if (!image.isNull()) {
        const QSizeF points =
            image.deviceIndependentSize() * DeviceProfile::current().controlScale();
        // The image keeps its point size times the control scale, each side capped at the content
        // height; with 43 high, 80x30 becomes 43x30.
        const QSize size = points.toSize().boundedTo(QSize(ch, ch));
        imageView_->setGeometry(x, (ch - size.height()) / 2, size.width(), size.height());
        x += size.width() + margin;
    }
    // The label takes what is left after the image and the right margin.
    textLabel_->setVisible(!textLabel_->text().isEmpty());
    textLabel_->setGeometry(x, 0, std::max(0, cw - x - margin), ch);
}

void TableViewCell::refreshTextColor() {
    const bool lit = selected_ || highlighted_;
    QPalette palette = textLabel_->palette();
    palette.setColor(QPalette::WindowText, lit ? QColor(Qt::white) : QColor(Qt::black));
    textLabel_->setPalette(palette);
    // Cell layouts style their own labels; they can follow the state with [selected="true"].
    if (property("selected").toBool() == lit)
        return;
    setProperty("selected", lit);
    const auto labels = findChildren<QLabel*>();
    for (QLabel* label : labels) {
        // Unpolish and polish make every label under the cell apply style sheet rules on
        // "selected" again.
        label->style()->unpolish(label);
        label->style()->polish(label);
    }
}

void TableViewCell::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    if (selected_ || highlighted_) {
        // Selected and highlighted rows share one vertical blue gradient over the cell's full
        // height.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(5, 140, 245));
        gradient.setColorAt(1, QColor(1, 94, 230));
        painter.fillRect(rect(), gradient);
    } else {
        painter.fillRect(rect(), Qt::white);
        // A style sheet of the cell's layout may give it its own background.
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    // A grey separator on the last pixel row, which the content view leaves free.
    painter.setPen(QColor(224, 224, 224));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    // The keyboard works on the selected row while its table has the focus: ring that row. A
    // white line inside keeps the ring apart from the selection's own blue.
    if (table_ != nullptr && table_->hasFocus() && (selected_ || highlighted_)) {
        // Inset one pixel, and two at the bottom to clear the separator; the white line runs 1.5
        // inside the 2-pixel ring.
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -2);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(ring);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(ring.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

// Moves widgets added since the last call into the content view, then places everything for the
// new size.
void TableViewCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    adoptContent();
    layoutSubviews();
}

} // namespace tavrel
