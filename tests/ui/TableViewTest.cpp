/*
 * Qt Test checks of TableView, driven by one Rows object that is both the table's data source and
 * its delegate and records each call the table makes into it. Each test builds a Fixture, a shown
 * 320x480 table over Rows, then scrolls, clicks, presses keys, edits or changes the data. After
 * each change, checkShownRows confirms that exactly the rows reaching the viewport have cells,
 * placed and labelled to match. initTestCase must register the NameCell factory with LayoutLoader
 * before cellsFromLayouts loads a layout naming that class.
 */
#include "platform/ui/TableView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <set>

namespace tavrel {
// Lets QCOMPARE print an IndexPath when a comparison fails. QTest frees the returned string with
// delete[], so it is built with qstrdup, and it sits in the IndexPath namespace so
// argument-dependent lookup finds it.
char* toString(const IndexPath& indexPath) {
    return qstrdup(QByteArray("[section ") + QByteArray::number(indexPath.section) + ", row " +
                   QByteArray::number(indexPath.row) + "]");
}
} // namespace tavrel

using namespace tavrel;

namespace {

using Accessory = TableViewCell::AccessoryType;
using Position = TableView::ScrollPosition;

// Gives prefix-numbered texts from 0, so numbered("row", 3) is "row 0", "row 1", "row 2". Later
// checks such as "row 4" showing at row 3 after a deletion depend on this naming.
QStringList numbered(const QString& prefix, int count) {
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i)
        texts << prefix + " " + QString::number(i);
    return texts;
}

// A screen's side of a table: one text per row, kept in sections, with a record of every call.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    // The data the table reads counts and texts from. Tests change it directly and then call
    // reloadData or deleteRowsAtIndexPaths so the table learns of the change.
    std::vector<QStringList> sections;
    // Counts only the cells built when the reuse pool was empty, so it measures how many cells the
    // table keeps rather than how many rows it has shown.
    int cellsMade = 0;
    // Every index path the table asked a cell for, in call order; tests slice it to see which rows
    // a step fetched.
    QList<IndexPath> asked;
    QList<IndexPath> selected;
    QList<IndexPath> accessoryTapped;
    // Filled before the refusal check, so declined deletions are recorded too.
    QList<IndexPath> committed;
    std::set<IndexPath> notEditable;
    std::set<IndexPath> refuseDeletion;
    // Returned as is by accessoryTypeForRowWithIndexPath; it stays empty until a test sets it, and
    // the accessory test shows a set value overriding cellAccessory.
    std::optional<Accessory> delegateAccessory;
    Accessory cellAccessory = Accessory::None;
    // When empty, row heights fall back to the base delegate's answer, which follows the table's
    // row height.
    std::function<int(const IndexPath&)> height;
    // Makes a cell when the pool has none; plain cells by default.
    std::function<TableViewCell*()> makeCell = [] { return new TableViewCell("Cell"); };

    int numberOfSectionsInTableView(TableView*) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView*, int section) override {
        return int(sections[section].size());
    }
    // Dequeues a pooled "Cell" first and builds one with makeCell only on a miss. Accessory and
    // text are set on every call, so a reused cell never keeps the previous row's text or
    // accessory.
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override {
        asked << path;
        TableViewCell* cell = table->dequeueReusableCellWithIdentifier("Cell");
        if (cell == nullptr) {
            cell = makeCell();
            ++cellsMade;
        }
        cell->setAccessoryType(cellAccessory);
        cell->textLabel()->setText(sections[path.section][path.row]);
        return cell;
    }
    bool canEditRowAtIndexPath(TableView*, const IndexPath& path) override {
        return notEditable.count(path) == 0;
    }
    // As a list screen deletes: data first, then the table row.
    void commitEditingStyle(TableView* table, TableViewCell::EditingStyle style,
                            const IndexPath& path) override {
        // These checks return from this function only on failure. The second requires the row to
        // still have a cell when commit arrives, that is, the table asks before removing anything.
        QCOMPARE(style, TableViewCell::EditingStyle::Delete);
        QVERIFY(table->cellForRowAtIndexPath(path) != nullptr);
        committed << path;
        // A refused row keeps both its data and its table row; only the commit record changes.
        if (refuseDeletion.count(path) != 0)
            return;
        // Data is removed before the table row so the table's recount after deletion matches;
        // deleteRowsKeepsTheOtherCells shows that mismatched counts make the table reload instead.
        sections[path.section].removeAt(path.row);
        table->deleteRowsAtIndexPaths({path}, TableView::RowAnimation::Fade);
    }

    void didSelectRowAtIndexPath(TableView*, const IndexPath& path) override { selected << path; }
    std::optional<Accessory> accessoryTypeForRowWithIndexPath(TableView*,
                                                              const IndexPath&) override {
        return delegateAccessory;
    }
    void accessoryButtonTappedForRowWithIndexPath(TableView*, const IndexPath& path) override {
        accessoryTapped << path;
    }
    int heightForRowAtIndexPath(TableView* table, const IndexPath& path) override {
        return height ? height(path) : TableViewDelegate::heightForRowAtIndexPath(table, path);
    }
};

// A 320x480 table on screen over `rows`.
struct Fixture {
    // Declared before table, so by C++ member order the table is destroyed first, while its data
    // source and delegate still exist.
    Rows rows;
    TableView table;

    // `prepare` runs before the table first asks for rows.
    explicit Fixture(std::vector<QStringList> sections,
                     const std::function<void(Fixture&)>& prepare = {}) {
        rows.sections = std::move(sections);
        // Runs before the data source is set, so settings such as makeCell or the row height
        // already apply to the first fill of the table.
        if (prepare)
            prepare(*this);
        table.resize(320, 480);
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.show();
    }

    // Row comes before section. Returns nullptr for any row that currently has no cell, which is
    // how tests check a row is off screen.
    TableViewCell* cell(int row, int section = 0) {
        return table.cellForRowAtIndexPath(IndexPath{section, row});
    }
    // Finds a named child widget in the cell of a row in section 0, or nullptr when that row has
    // no cell.
    template <class T> T* control(int row, const char* name) {
        TableViewCell* c = cell(row);
        return c == nullptr ? nullptr : c->findChild<T*>(name);
    }
};

// Every row that reaches into the viewport has a cell, placed where its row is and showing its
// row's data; no other row has one.
void checkShownRows(Fixture& f) {
    // Row rectangles are in content coordinates; subtracting this offset maps them into the
    // viewport.
    const int offset = f.table.contentOffset().y();
    QList<IndexPath> expected;
    for (int s = 0; s < f.table.numberOfSections(); ++s) {
        for (int r = 0; r < f.table.numberOfRowsInSection(s); ++r) {
            const QRect rect = f.table.rectForRowAtIndexPath(IndexPath{s, r});
            // QRect::bottom() is top + height - 1. With 44-point rows at offset 0, row 10 spans
            // 440 to 483 and counts because 440 < 480, while row 11 starts at 484 and does not,
            // which gives 11 rows.
            if (rect.bottom() >= offset && rect.top() < offset + f.table.height())
                expected << IndexPath{s, r};
        }
    }
    // Expected rows are built section by section and row by row, so the table must list its
    // visible rows in that same order.
    QCOMPARE(f.table.indexPathsForVisibleRows(), expected);
    const QList<TableViewCell*> cells = f.table.visibleCells();
    QCOMPARE(cells.size(), expected.size());
    for (int i = 0; i < cells.size(); ++i) {
        const IndexPath path = expected[i];
        QCOMPARE(f.table.indexPathForCell(cells[i]).value(), path);
        QVERIFY(cells[i]->isVisible());
        QCOMPARE(cells[i]->textLabel()->text(), f.rows.sections[path.section][path.row]);
        // Each cell must sit at its row's content rectangle shifted up by the scroll offset.
        QCOMPARE(cells[i]->geometry(), f.table.rectForRowAtIndexPath(path).translated(0, -offset));
    }
}

void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    // On failure QVERIFY records it and returns from this helper only.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A cell class of the kind screens load from their cell layouts.
class NameCell : public TableViewCell {
    Q_OBJECT
  public:
    using TableViewCell::TableViewCell;
    QLabel* lblName = nullptr;
    QPushButton* btnPlay = nullptr;
    int awoken = 0;
    int plays = 0;

  protected:
    // Counts its calls (the tests expect exactly one per load) and looks up the children the
    // layout names. A layout without btnPlay leaves no click handler, and the loop that counts
    // plays is tied to this cell.
    void awakeFromLayout() override {
        ++awoken;
        lblName = findChild<QLabel*>("lblName");
        btnPlay = findChild<QPushButton*>("btnPlay");
        if (btnPlay != nullptr)
            connect(btnPlay, &QPushButton::clicked, this, [this] { ++plays; });
    }
};

// A Designer-style layout whose root is a NameCell custom widget, so loading it needs the factory
// registered in initTestCase. Its reuseIdentifier "Cell" matches the identifier Rows dequeues, and
// lblName's rectangle is checked again after loading.
const char* kNameCellLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>NameCell</class>
<widget class="NameCell" name="NameCell">
 <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>60</height></rect></property>
 <property name="minimumSize"><size><width>320</width><height>60</height></size></property>
 <property name="reuseIdentifier"><string>Cell</string></property>
 <widget class="QPushButton" name="btnPlay">
  <property name="geometry"><rect><x>8</x><y>10</y><width>40</width><height>40</height></rect></property>
 </widget>
 <widget class="QLabel" name="lblName">
  <property name="geometry"><rect><x>60</x><y>8</y><width>200</width><height>22</height></rect></property>
 </widget>
</widget>
<customwidgets><customwidget><class>NameCell</class><extends>QWidget</extends></customwidget></customwidgets>
</ui>)";

} // namespace

class TableViewTest : public QObject {
    Q_OBJECT
  private slots:
    // QTest runs this once, before any test function.
    void initTestCase() {
        LayoutLoader::registerWidget("NameCell",
                                     [](QWidget* parent) { return new NameCell(parent); });
    }

    // Rows use the default 44-point height, so 10000 rows make 440000 points of content.
    void buildsOnlyRowsOnScreenAndReusesCells() {
        Fixture f({numbered("row", 10000)});
        QCOMPARE(f.table.numberOfRowsInSection(0), 10000);
        QCOMPARE(f.rows.asked.size(), 11); // 480 / 44: rows 0 to 10, the last one in part
        QCOMPARE(f.rows.cellsMade, 11);
        checkShownRows(f);
        QVERIFY(f.cell(10) != nullptr);
        QVERIFY(f.cell(11) == nullptr);
        QVERIFY(f.cell(5000) == nullptr);

        // Offsets step by 37 up to 20000, far below the 439520 limit, so each value must be kept
        // exactly. A misaligned offset such as 37 touches rows 0 to 11, which is why up to 12
        // cells are allowed.
        for (int y = 0; y <= 20000; y += 37) {
            f.table.setContentOffset(QPoint(0, y));
            QCOMPARE(f.table.contentOffset().y(), y);
            QVERIFY(f.table.visibleCells().size() <= 12);
        }
        checkShownRows(f);
        QVERIFY(f.rows.cellsMade <= 12); // scrolled over 450 rows on the same few cells
        // Roughly 20000 / 44 = 454 rows pass through view, so more than 450 requests are needed.
        // No request may go beyond row (20000 + 480) / 44 = 465.
        QVERIFY(f.rows.asked.size() > 450);
        for (const IndexPath& path : f.rows.asked)
            QVERIFY(path.row <= (20000 + 480) / 44);

        // The mouse wheel and the scroll bar move the same content.
        const int before = f.table.contentOffset().y();
        // An angle delta of -120 is one wheel notch toward the user, which must move the content
        // down, so the offset grows.
        QWheelEvent wheel(QPointF(100, 100), f.table.mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&f.table, &wheel);
        QVERIFY(f.table.contentOffset().y() > before);
        checkShownRows(f);
        f.table.verticalScrollBar()->setValue(1000);
        QCOMPARE(f.table.contentOffset().y(), 1000);
        checkShownRows(f);

        // The end of the content is as far as it goes.
        f.table.setContentOffset(QPoint(0, 10'000'000));
        // The largest offset is the content height minus the view: 10000 * 44 - 480 = 439520.
        QCOMPARE(f.table.contentOffset().y(), 10000 * 44 - 480);
        QCOMPARE(f.table.verticalScrollBar()->maximum(), 10000 * 44 - 480);
        QCOMPARE(f.table.indexPathsForVisibleRows().last(), (IndexPath{0, 9999}));
        checkShownRows(f);
        QVERIFY(f.rows.cellsMade <= 12);
    }

    void sectionsAndRowHeights() {
        // The middle section is empty, so it adds no height but still counts as a section.
        Fixture f({numbered("a", 3), {}, numbered("c", 4)});
        // Heights are 30 + 10 * row. Section 0 takes 30 + 40 + 50 = 120 and section 2 starts at
        // 120, so its row 1 spans 150 to 190 and y 125 falls in its row 0. Section 2 ends at 120 +
        // 30 + 40 + 50 + 60 = 300.
        f.rows.height = [](const IndexPath& path) { return 30 + 10 * path.row; };
        f.table.reloadData();
        QCOMPARE(f.table.numberOfSections(), 3);
        QCOMPARE(f.table.numberOfRowsInSection(1), 0);
        QCOMPARE(f.table.rectForRowAtIndexPath(IndexPath{2, 1}), QRect(0, 150, 320, 40));
        QCOMPARE(f.table.indexPathForRowAtPoint(QPoint(5, 125)).value(), (IndexPath{2, 0}));
        QCOMPARE(f.table.contentSize().height(), 300);
        checkShownRows(f);
        // The 300 points of content fit in 480, so there is no scroll bar and any offset clamps to
        // 0.
        QVERIFY(!f.table.verticalScrollBar()->isVisible());
        f.table.setContentOffset(QPoint(0, 100)); // nothing to scroll
        QCOMPARE(f.table.contentOffset().y(), 0);

        // Without a height from the delegate every row has the table's row height.
        f.rows.height = nullptr;
        f.table.setRowHeight(60);
        // Sections 0 and 2 give seven 60-point rows. Row 3 of section 2 starts at 3 * 60 + 3 * 60
        // = 360, and the 420-point total still needs no scroll bar, so the full width of 320 is
        // kept.
        QCOMPARE(f.table.rectForRowAtIndexPath(IndexPath{2, 3}), QRect(0, 360, 320, 60));
        checkShownRows(f);
        QCOMPARE(f.cell(0, 2)->height(), 60);
    }

    void scrollPositions_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("row");
        QTest::addColumn<Position>("position");
        QTest::addColumn<int>("offset");
        // 100 rows of 44 points in 480: the offset goes from 0 to 3920.
        QTest::newRow("top") << 0 << 50 << Position::Top << 2200;
        // Middle centres the row: its centre, 2200 + 22, goes to the view's centre at 240, so 2200
        // + 22 - 240 = 1982.
        QTest::newRow("middle") << 0 << 50 << Position::Middle << 2200 + 22 - 240;
        QTest::newRow("bottom") << 0 << 50 << Position::Bottom << 2244 - 480;
        // Results past either end clamp: 22 - 240 becomes 0, and 99 * 44 = 4356 becomes 3920.
        QTest::newRow("middle of first row") << 1000 << 0 << Position::Middle << 0;
        QTest::newRow("top of last row") << 0 << 99 << Position::Top << 3920;
        QTest::newRow("middle of last row") << 0 << 99 << Position::Middle << 3920;
        // None leaves a row already in view alone. Otherwise it scrolls the least distance: a row
        // below lines up its bottom, 2244 - 480 = 1764, and a row above lines up its top, 2 * 44 =
        // 88.
        QTest::newRow("none, on screen") << 0 << 5 << Position::None << 0;
        QTest::newRow("none, below") << 0 << 50 << Position::None << 2244 - 480;
        QTest::newRow("none, above") << 1000 << 2 << Position::None << 88;
    }

    void scrollPositions() {
        QFETCH(int, start);
        QFETCH(int, row);
        QFETCH(Position, position);
        QFETCH(int, offset);
        Fixture f({numbered("row", 100)});
        f.table.setContentOffset(QPoint(0, start));
        // The offset is checked right after this call, so even with animation requested the test
        // expects the final offset at once.
        f.table.scrollToRowAtIndexPath(IndexPath{0, row}, position, true);
        QCOMPARE(f.table.contentOffset().y(), offset);
        checkShownRows(f);
        QVERIFY(f.cell(row) != nullptr);
    }

    // Home and End go to the ends, PageUp and PageDown a screenful (less a row kept in sight),
    // each keeping the selection in view.
    void keysMoveTheSelectionByRowPageAndEnd() {
        Fixture f({numbered("row", 100)}); // 44-point rows, 480 high: ten rows a page
        // Each key press must leave some row selected and the selected row with a cell, that is,
        // scrolled into view. QVERIFY here returns only from the lambda.
        const auto press = [&](Qt::Key key) {
            QTest::keyClick(&f.table, key);
            const std::optional<IndexPath> at = f.table.indexPathForSelectedRow();
            QVERIFY(at.has_value());
            QVERIFY(f.cell(at->row) != nullptr); // in view
        };
        const auto row = [&] { return f.table.indexPathForSelectedRow()->row; };
        press(Qt::Key_End);
        QCOMPARE(row(), 99);
        press(Qt::Key_Home);
        QCOMPARE(row(), 0);
        // A page is ten rows, less the one kept in sight, so PageDown moves 9: 0 to 9, then 18.
        press(Qt::Key_PageDown);
        QCOMPARE(row(), 9);
        press(Qt::Key_PageDown);
        QCOMPARE(row(), 18);
        press(Qt::Key_PageUp);
        QCOMPARE(row(), 9);
        press(Qt::Key_Down);
        QCOMPARE(row(), 10);
        press(Qt::Key_End);
        // PageDown at the last row stays at 99, clamped rather than wrapping.
        press(Qt::Key_PageDown);
        QCOMPARE(row(), 99);
    }

    void clickSelectsAndTellsDelegateProgrammaticSelectionDoesNot() {
        Fixture f({numbered("row", 10000)});
        // The click lands on the row's label and travels up to the table.
        QTest::mouseClick(f.cell(3)->textLabel(), Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(f.rows.selected, QList<IndexPath>({{0, 3}}));
        QCOMPARE(f.table.indexPathForSelectedRow().value(), (IndexPath{0, 3}));
        QVERIFY(f.cell(3)->isSelected());
        QTest::mouseClick(f.cell(5), Qt::LeftButton, {}, QPoint(200, 20));
        QCOMPARE(f.rows.selected, QList<IndexPath>({{0, 3}, {0, 5}}));
        QVERIFY(!f.cell(3)->isSelected());
        QVERIFY(f.cell(5)->isSelected());

        // Selecting in code does not call didSelectRowAtIndexPath, so the record stays at two.
        // Middle gives 500 * 44 + 22 - 240 = 21782, which puts the row's top at 240 - 22 = 218.
        f.table.selectRowAtIndexPath(IndexPath{0, 500}, true, Position::Middle);
        QCOMPARE(f.rows.selected.size(), 2);
        QCOMPARE(f.table.indexPathForSelectedRow().value(), (IndexPath{0, 500}));
        QCOMPARE(f.table.contentOffset().y(), 500 * 44 + 22 - 240);
        QVERIFY(f.cell(500)->isSelected());
        QCOMPARE(f.cell(500)->geometry().top(), 240 - 22);
        QVERIFY(f.cell(5) == nullptr);
        checkShownRows(f);

        // Cells that come back from the pool show the selection of the row they now show.
        f.table.setContentOffset(QPoint(0, 0));
        // Cells that showed selected row 500 return from the pool and must show no selection for
        // rows 0 to 10.
        for (TableViewCell* cell : f.table.visibleCells())
            QVERIFY(!cell->isSelected());
        f.table.selectRowAtIndexPath(IndexPath{0, 2}, false, Position::None);
        QCOMPARE(f.table.contentOffset().y(), 0);
        QVERIFY(f.cell(2)->isSelected());
        f.table.deselectRowAtIndexPath(IndexPath{0, 2}, false);
        QVERIFY(!f.table.indexPathForSelectedRow());
        QVERIFY(!f.cell(2)->isSelected());

        // No selection by click while editing.
        f.table.setEditing(true);
        // While editing, a click neither calls the delegate nor selects a row.
        QTest::mouseClick(f.cell(4), Qt::LeftButton, {}, QPoint(200, 20));
        QCOMPARE(f.rows.selected.size(), 2);
        QVERIFY(!f.table.indexPathForSelectedRow());
    }

    void editingModeDeletesThroughTheConfirmationButton() {
        Fixture f({numbered("row", 20)});
        // Row 1 cannot be edited, so it gets no visible delete control. Row 0 can be edited, but
        // its commit is declined.
        f.rows.notEditable = {{0, 1}};
        f.rows.refuseDeletion = {{0, 0}};
        // The delete control exists on the cell outside editing too, only hidden.
        QVERIFY(!f.control<QToolButton>(0, "deleteControl")->isVisible());

        f.table.setEditing(true);
        QVERIFY(f.table.isEditing());
        QVERIFY(f.control<QToolButton>(0, "deleteControl")->isVisible());
        QVERIFY(!f.control<QToolButton>(1, "deleteControl")->isVisible());
        QVERIFY(!f.control<QPushButton>(2, "deleteConfirmationButton")->isVisible());

        QTest::mouseClick(f.control<QToolButton>(2, "deleteControl"), Qt::LeftButton);
        QPushButton* confirm2 = f.control<QPushButton>(2, "deleteConfirmationButton");
        QVERIFY(confirm2->isVisible());
        QCOMPARE(confirm2->text(), QString("Delete"));
        QVERIFY(f.cell(2)->showingDeleteConfirmation());
        // One row at a time offers "Delete".
        QTest::mouseClick(f.control<QToolButton>(3, "deleteControl"), Qt::LeftButton);
        QVERIFY(!confirm2->isVisible());
        QVERIFY(f.control<QPushButton>(3, "deleteConfirmationButton")->isVisible());

        // Rows drops "row 3" from the data and the table, so the cell at row 3 now shows "row 4"
        // and the count is 19.
        QTest::mouseClick(f.control<QPushButton>(3, "deleteConfirmationButton"), Qt::LeftButton);
        QCOMPARE(f.rows.committed, QList<IndexPath>({{0, 3}}));
        QCOMPARE(f.table.numberOfRowsInSection(0), 19);
        QCOMPARE(f.cell(3)->textLabel()->text(), QString("row 4"));
        checkShownRows(f);
        for (TableViewCell* cell : f.table.visibleCells())
            QVERIFY(!cell->showingDeleteConfirmation());

        // A data source may decline: the row stays and the button goes away.
        QTest::mouseClick(f.control<QToolButton>(0, "deleteControl"), Qt::LeftButton);
        QTest::mouseClick(f.control<QPushButton>(0, "deleteConfirmationButton"), Qt::LeftButton);
        QCOMPARE(f.rows.committed, QList<IndexPath>({{0, 3}, {0, 0}}));
        QCOMPARE(f.table.numberOfRowsInSection(0), 19);
        QVERIFY(!f.cell(0)->showingDeleteConfirmation());

        // A click elsewhere puts an offered "Delete" away without deleting.
        QTest::mouseClick(f.control<QToolButton>(4, "deleteControl"), Qt::LeftButton);
        // The click on row 7 only dismisses row 4's confirmation: editing blocks selection, and no
        // commit is made.
        QTest::mouseClick(f.cell(7), Qt::LeftButton, {}, QPoint(200, 20));
        QVERIFY(!f.cell(4)->showingDeleteConfirmation());
        QCOMPARE(f.rows.committed.size(), 2);

        f.table.setEditing(false);
        for (TableViewCell* cell : f.table.visibleCells())
            QVERIFY(!cell->findChild<QToolButton*>("deleteControl")->isVisible());
    }

    void accessoriesAndTheDetailButton() {
        Fixture f({numbered("row", 30)});
        // Changing cellAccessory needs reloadData, because cells take their accessory only inside
        // cellForRowAtIndexPath.
        f.rows.cellAccessory = Accessory::DisclosureIndicator;
        f.table.reloadData();
        QVERIFY(f.control<QLabel>(0, "disclosureIndicator")->isVisible());
        QVERIFY(!f.control<QToolButton>(0, "accessoryButton")->isVisible());

        // The delegate's answer wins over the cell's own accessory.
        f.rows.delegateAccessory = Accessory::DetailDisclosureButton;
        f.table.reloadData();
        for (TableViewCell* cell : f.table.visibleCells()) {
            QCOMPARE(cell->accessoryType(), Accessory::DetailDisclosureButton);
            QVERIFY(cell->findChild<QToolButton*>("accessoryButton")->isVisible());
            QVERIFY(!cell->findChild<QLabel*>("disclosureIndicator")->isVisible());
        }
        // Tapping the detail button calls accessoryButtonTappedForRowWithIndexPath only. The row
        // is neither selected nor reported as selected.
        QTest::mouseClick(f.control<QToolButton>(4, "accessoryButton"), Qt::LeftButton);
        QCOMPARE(f.rows.accessoryTapped, QList<IndexPath>({{0, 4}}));
        QVERIFY(f.rows.selected.isEmpty());
        QVERIFY(!f.table.indexPathForSelectedRow());

        // The button makes room on the row and leaves in editing mode.
        QVERIFY(f.cell(4)->contentView()->geometry().right() <
                f.control<QToolButton>(4, "accessoryButton")->geometry().left());
        f.table.setEditing(true);
        QVERIFY(!f.control<QToolButton>(4, "accessoryButton")->isVisible());
    }

    void reloadDataAfterTheDataChanged() {
        Fixture f({numbered("row", 10000)});
        // 4400 / 44 puts row 100 at the top of the view; row 101 is selected there.
        f.table.setContentOffset(QPoint(0, 4400));
        f.table.selectRowAtIndexPath(IndexPath{0, 101}, false, Position::None);

        // 9000 rows still allow offset 4400, so reload keeps the offset. It clears the selection
        // and refills the existing cells from the pool, with no new cells beyond 12.
        f.rows.sections = {numbered("new", 9000)};
        f.table.reloadData();
        QCOMPARE(f.table.numberOfRowsInSection(0), 9000);
        QCOMPARE(f.table.contentOffset().y(), 4400);
        QCOMPARE(f.cell(100)->textLabel()->text(), QString("new 100"));
        QVERIFY(!f.table.indexPathForSelectedRow());
        QVERIFY(!f.cell(101)->isSelected());
        checkShownRows(f);
        QVERIFY(f.rows.cellsMade <= 12);

        // Fewer rows than the old position: the offset follows the content.
        f.rows.sections = {numbered("few", 5)};
        f.table.reloadData();
        QCOMPARE(f.table.contentOffset().y(), 0);
        QCOMPARE(f.table.visibleCells().size(), 5);
        QVERIFY(f.cell(5) == nullptr);
        QVERIFY(!f.table.verticalScrollBar()->isVisible());
        checkShownRows(f);

        f.rows.sections = {};
        f.table.reloadData();
        QCOMPARE(f.table.numberOfSections(), 0);
        QVERIFY(f.table.visibleCells().isEmpty());
    }

    void deleteRowsKeepsTheOtherCells() {
        // Rows 0 to 10 are in view. The pointers below check that surviving rows keep their own
        // cell objects.
        Fixture f({numbered("row", 30)});
        f.table.selectRowAtIndexPath(IndexPath{0, 10}, false, Position::None);
        TableViewCell* second = f.cell(2);
        TableViewCell* selected = f.cell(10);
        const qsizetype asked = f.rows.asked.size();

        // Index 5 is removed before index 0 so that it still names the original row 5. The table
        // is handed the original paths, in any order.
        f.rows.sections[0].removeAt(5);
        f.rows.sections[0].removeAt(0);
        // With two rows gone, row 2 moves to 1 and row 10 to 8, and the selection moves with it.
        // Old rows 11 and 12 come into view as rows 9 and 10, and only those are fetched.
        f.table.deleteRowsAtIndexPaths({{0, 5}, {0, 0}}, TableView::RowAnimation::Fade);
        QCOMPARE(f.table.numberOfRowsInSection(0), 28);
        QCOMPARE(f.cell(1), second);
        QCOMPARE(f.cell(8), selected);
        QCOMPARE(f.table.indexPathForSelectedRow().value(), (IndexPath{0, 8}));
        QVERIFY(selected->isSelected());
        // Only the two rows that moved into view were asked for.
        QCOMPARE(f.rows.asked.mid(asked), QList<IndexPath>({{0, 9}, {0, 10}}));
        checkShownRows(f);

        // Counts that do not add up: the table believes the data source and reloads.
        f.rows.sections[0].removeAt(0);
        f.rows.sections[0].removeAt(0);
        f.table.deleteRowsAtIndexPaths({{0, 0}}, TableView::RowAnimation::Fade);
        QCOMPARE(f.table.numberOfRowsInSection(0), 26);
        checkShownRows(f);
        // Row 40 is beyond the 26 rows; the count and the shown cells stay consistent.
        f.table.deleteRowsAtIndexPaths({{0, 40}}, TableView::RowAnimation::Fade);
        QCOMPARE(f.table.numberOfRowsInSection(0), 26);
        checkShownRows(f);
    }

    void cellsFromLayouts() {
        QTemporaryDir dir;
        writeFile(dir.filePath("NameCell.ui"), kNameCellLayout);
        // The root here is a plain QWidget, not a cell, so loadFromLayout returns nullptr for it.
        writeFile(dir.filePath("NoCell.ui"), R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>X</class><widget class="QWidget" name="X"/></ui>)");

        // The layout loader alone gives the cell, with the layout's properties and widgets.
        std::unique_ptr<QWidget> loaded(LayoutLoader::load(dir.filePath("NameCell.ui"), nullptr));
        auto* plain = qobject_cast<NameCell*>(loaded.get());
        QVERIFY(plain != nullptr);
        QCOMPARE(plain->reuseIdentifier(), QString("Cell"));
        QVERIFY(plain->findChild<QLabel*>("lblName") != nullptr);

        // Unlike a plain load, this calls awakeFromLayout once and moves the layout's children
        // into contentView, keeping their layout geometry.
        std::unique_ptr<TableViewCell> cell(
            TableViewCell::loadFromLayout(dir.filePath("NameCell.ui")));
        auto* named = qobject_cast<NameCell*>(cell.get());
        QVERIFY(named != nullptr);
        QCOMPARE(named->awoken, 1);
        QVERIFY(named->lblName != nullptr && named->btnPlay != nullptr);
        QCOMPARE(named->lblName->parentWidget(), named->contentView());
        QCOMPARE(named->lblName->geometry(), QRect(60, 8, 200, 22));
        QVERIFY(TableViewCell::loadFromLayout(dir.filePath("NoCell.ui")) == nullptr);

        // Built on demand in a table, the way a list screen builds its rows.
        const QString path = dir.filePath("NameCell.ui");
        // 60-point rows: at offset 0 rows 0 to 7 fill 480 exactly (row 8 starts at 480), so 8
        // cells are made from the layout file.
        Fixture f({numbered("name", 40)}, [&path](Fixture& f) {
            f.rows.makeCell = [path] { return TableViewCell::loadFromLayout(path); };
            f.table.setRowHeight(60);
        });
        QCOMPARE(f.rows.cellsMade, 8);
        f.table.setContentOffset(QPoint(0, 1000));
        // At 1000, rows 16 (960 to 1019) through 24 (1440 to 1499) reach into view, so a ninth
        // cell is made. Back at 0, the pool covers the 8 rows.
        QCOMPARE(f.rows.cellsMade, 9); // 60-point rows at 1000: nine reach into the 480
        f.table.setContentOffset(QPoint(0, 0));
        QCOMPARE(f.rows.cellsMade, 9);
        auto* row2 = qobject_cast<NameCell*>(f.cell(2));
        QVERIFY(row2 != nullptr);
        QCOMPARE(row2->height(), 60);
        // 40 rows at 60 points exceed 480, so the scroll bar shows and takes its width from each
        // row.
        QCOMPARE(row2->width(), 320 - f.table.verticalScrollBar()->width());

        // The cell's own controls take their clicks; the row is not selected by them.
        QTest::mouseClick(row2->btnPlay, Qt::LeftButton);
        QCOMPARE(row2->plays, 1);
        QVERIFY(f.rows.selected.isEmpty());

        // Editing mode moves the content aside for the delete control.
        const int x = row2->lblName->mapTo(row2, QPoint(0, 0)).x();
        f.table.setEditing(true);
        QVERIFY(row2->lblName->mapTo(row2, QPoint(0, 0)).x() > x);
        QVERIFY(row2->findChild<QToolButton*>("deleteControl")->geometry().right() <
                row2->contentView()->geometry().left());
    }

    void builtInLabelAndImageShowOnlyWithContent() {
        // A cell used outside any table, to check its built-in subviews alone.
        TableViewCell cell("Cell");
        cell.resize(320, 44);
        cell.show();
        // An empty label and image stay hidden. Setting text and a non-null pixmap and asking for
        // layout shows both, with the label to the right of the image.
        QVERIFY(!cell.textLabel()->isVisible());
        QVERIFY(!cell.imageView()->isVisible());
        cell.textLabel()->setText("None");
        QPixmap check(24, 24);
        check.fill(Qt::blue);
        cell.imageView()->setPixmap(check);
        cell.setNeedsLayout();
        QVERIFY(cell.textLabel()->isVisible());
        QVERIFY(cell.imageView()->isVisible());
        QVERIFY(cell.textLabel()->geometry().left() > cell.imageView()->geometry().right());
    }
};

// Creates the application and runs every private slot in order, starting with initTestCase. The
// moc include that follows is needed because Q_OBJECT classes are declared in this .cpp.
QTEST_MAIN(TableViewTest)
#include "TableViewTest.moc"
