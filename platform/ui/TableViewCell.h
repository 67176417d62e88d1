#pragma once

#include "IndexPath.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace tavrel {

class ImageView;
class TableView;

// One row of a TableView. Content goes into contentView(): the built-in textLabel() and
// imageView() (each hidden until it has text or an image) and whatever a subclass adds. The
// cell draws its selected and highlighted state, its accessory and, in editing mode, its delete
// controls. Cells come back through the table's reuse pool, keyed by reuseIdentifier().
//
// Controls, by objectName, for screens and tests to find:
//   "deleteControl"            editing mode: the round control left of an editable row
//   "deleteConfirmationButton" the "Delete" button that deleteControl brings up; it commits
//   "accessoryButton"          the detail disclosure button
//   "disclosureIndicator"      the disclosure indicator (a chevron, not a control)
//
// Cells from layouts: a .ui whose top-level widget is a registered cell class (LayoutLoader::
// registerWidget) loads as that cell; loadFromLayout() does this and then calls
// awakeFromLayout(), where a subclass finds its widgets and connects them. The layout's widgets
// are moved into contentView(), keeping their geometry, so editing mode can shift them.
class TableViewCell : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString reuseIdentifier READ reuseIdentifier WRITE setReuseIdentifier)
  public:
    enum class AccessoryType { None, DisclosureIndicator, DetailDisclosureButton };
    enum class EditingStyle { None, Delete, Insert };
    // Whether a screen reader reads the row as checked (a check mark the cell draws itself).
    enum class CheckState { NotCheckable, Unchecked, Checked };

    explicit TableViewCell(QWidget* parent = nullptr);
    explicit TableViewCell(const QString& reuseIdentifier, QWidget* parent = nullptr);
    ~TableViewCell() override;

    // Loads `path` (as LayoutLoader::load resolves it) and returns its first cell, without
    // parent, after awakeFromLayout(); null (and a log line) when the layout has no cell.
    static TableViewCell* loadFromLayout(const QString& path);

    QString reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(const QString& identifier) { reuseIdentifier_ = identifier; }

    QWidget* contentView() const { return contentView_; }
    QLabel* textLabel() const { return textLabel_; }
    ImageView* imageView() const { return imageView_; }

    AccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(AccessoryType type);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    // Delete for a row its table may edit, None otherwise (set by the table).
    EditingStyle editingStyle() const { return editingStyle_; }
    bool showingDeleteConfirmation() const { return showingDeleteConfirmation_; }

    CheckState accessibleCheckState() const { return checkState_; }
    void setAccessibleCheckState(CheckState state);

    // Called when the table hands the cell out again from its reuse pool.
    virtual void prepareForReuse();

    // Places the content view, the built-in label and image and the controls. Call
    // setNeedsLayout() after giving a cell on screen new text or a new image.
    virtual void layoutSubviews();
    void setNeedsLayout() { layoutSubviews(); }

  protected:
    virtual void awakeFromLayout() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class TableView;
    friend class TableViewCellAccessible;

    void adoptContent();
    void setEditingStyle(EditingStyle style);
    void setShowingDeleteConfirmation(bool showing);
    void refreshTextColor();
    // The controls Tab may reach, as the row reads: the delete control, the content's, the
    // "Delete" button, the accessory.
    QList<QWidget*> controlsInReadingOrder() const;
    // Names the row's delete controls after the row, unless the screen named them itself.
    void nameDeleteControls();
    QString rowTitle() const;

    QString reuseIdentifier_;
    QWidget* contentView_;
    QLabel* textLabel_;
    ImageView* imageView_;
    QToolButton* accessoryButton_;
    QLabel* disclosureIndicator_;
    QToolButton* deleteControl_;
    QPushButton* deleteConfirmationButton_;
    AccessoryType accessoryType_ = AccessoryType::None;
    EditingStyle editingStyle_ = EditingStyle::Delete;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool showingDeleteConfirmation_ = false;
    CheckState checkState_ = CheckState::NotCheckable;
    // The names nameDeleteControls() gave last.
    QString autoDeleteName_;
    QString autoConfirmName_;

    // Bookkeeping of the table that shows the cell.
    QPointer<TableView> table_;
    std::optional<IndexPath> indexPath_;
};

} // namespace tavrel
