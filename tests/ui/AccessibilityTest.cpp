// What screen readers get from the screen toolkit, read through Qt's accessibility interfaces
// (the same ones the AT-SPI bridge serves): tables as lists of selectable rows, alerts as
// dialogs that keep Tab, sliders read as times and percentages, live notes.

#include "platform/ui/AlertView.h"
#include "platform/ui/Announcer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace tavrel;

namespace {

// Serves the table as both data source and delegate: one section whose rows come from texts, and a
// record of every row the table reports as chosen.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    // One entry per row; row i shows texts[i], and tests insert into or replace this list before
    // reloadData to change what the table holds.
    QStringList texts;
    // Row numbers in the order didSelectRowAtIndexPath received them; pressChoosesTheRow expects
    // exactly one entry, the pressed row.
    QList<int> chosen;

    int numberOfSectionsInTableView(TableView*) override { return 1; }
    int numberOfRowsInSection(TableView*, int) override { return int(texts.size()); }
    // Text and check state are set on every call, reused cell or new, so a cell taken from the
    // pool never keeps the previous row's label or check mark.
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override {
        // Returns a pooled cell with identifier "Cell" when one is free; otherwise nullptr, and a
        // fresh cell is made with the same identifier so it can go back to the pool.
        TableViewCell* cell = table->dequeueReusableCellWithIdentifier("Cell");
        if (cell == nullptr)
            cell = new TableViewCell("Cell");
        cell->textLabel()->setText(texts[path.row]);
        // Only row 0 is Checked, which is why tableIsAListOfItsRows expects the first child
        // checked and the last unchecked; its data rows use 3 and 40 rows, so the last row is
        // never row 0.
        cell->setAccessibleCheckState(path.row == 0 ? TableViewCell::CheckState::Checked
                                                    : TableViewCell::CheckState::Unchecked);
        return cell;
    }
    // Editing commits need an override but change nothing here, so a delete confirmation never
    // alters texts.
    void commitEditingStyle(TableView*, TableViewCell::EditingStyle, const IndexPath&) override {}
    void didSelectRowAtIndexPath(TableView*, const IndexPath& path) override { chosen << path.row; }
};

// Names of all direct children, in child-index order, so a comparison also checks the order of
// rows in the accessible tree.
QStringList childNames(QAccessibleInterface* face) {
    QStringList names;
    for (int i = 0; i < face->childCount(); ++i)
        names << face->child(i)->text(QAccessible::Name);
    return names;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
  private:
    // Outlives each table: cleanup destroys the window and table, while makeTable clears texts and
    // chosen so no data row inherits the last one's rows.
    Rows rows;
    // The table is created with this window as parent, so resetting the pointer also destroys the
    // table.
    std::unique_ptr<QWidget> window;
    TableView* table = nullptr;

    // Rows of 44 points in a table 200 high: the first five are on screen.
    void makeTable(int count) {
        // A new top-level window each time, so each data row starts with no pooled cells,
        // selection or scroll offset from the row before.
        window = std::make_unique<QWidget>();
        window->resize(320, 260);
        table = new TableView(window.get());
        // 200 points high with 44-point rows: row 4 spans 176 to 220, so rows 0 to 4 intersect the
        // view and row 5 onward is scrolled away.
        table->setGeometry(0, 0, 320, 200);
        table->setRowHeight(44);
        rows.texts.clear();
        rows.chosen.clear();
        for (int i = 0; i < count; ++i)
            rows.texts << QString("Label %1").arg(i);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window->show();
        // Key clicks and focus checks need the window to be the active one; qWaitForWindowActive
        // fails the test if it does not become so.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Reloading after the window is shown lays the cells out at the table's real size, which
        // decides which rows are on screen.
        table->reloadData();
    }

  private slots:
    // Runs after every test function and every data row, so each one builds its own window through
    // makeTable.
    void cleanup() { window.reset(); }

    // Every row is an item, in row order, whether or not it is on screen: the count is right.
    void tableIsAListOfItsRows_data() {
        // Row counts for the zero, fits-on-screen and longer-than-the-view cases.
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << 0;
        QTest::newRow("all on screen") << 3;
        QTest::newRow("longer than the screen") << 40;
    }
    void tableIsAListOfItsRows() {
        QFETCH(int, count);
        makeTable(count);
        // The accessible interface comes from Qt's registry for the widget, which is the same
        // object the AT-SPI bridge reads.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table);
        QVERIFY(list != nullptr);
        QCOMPARE(list->role(), QAccessible::List);
        // The child count must equal the full row count, not just the cells that exist on screen.
        QCOMPARE(list->childCount(), count);
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface* item = list->child(i);
            QVERIFY(item != nullptr);
            QCOMPARE(item->role(), QAccessible::ListItem);
            QVERIFY(item->state().selectable);
            // indexOfChild and parent must agree with child(i), so a screen reader walking the
            // tree in either direction lands on the same row.
            QCOMPARE(list->indexOfChild(item), i);
            QCOMPARE(item->parent(), list);
            // cellForRowAtIndexPath on the table gives nullptr for a row with no cell; here that
            // is what decides whether the row is off screen.
            const bool onScreen = table->cellForRowAtIndexPath(IndexPath{0, i}) != nullptr;
            // Rows without a cell must report invisible, and rows with one must not.
            QCOMPARE(bool(item->state().invisible), !onScreen);
            // An off-screen row has no label to read, so it is named by position: with 40 rows,
            // row 39 reads "Row 40 of 40".
            if (onScreen)
                QCOMPARE(item->text(QAccessible::Name), rows.texts[i]);
            else
                QCOMPARE(item->text(QAccessible::Name),
                         QString("Row %1 of %2").arg(i + 1).arg(count));
        }
        // Guarded so the empty table, which has no child 0, skips the checked-state check.
        if (count > 0) {
            QVERIFY(list->child(0)->state().checked);
            QVERIFY(!list->child(count - 1)->state().checked);
        }
    }

    // After reuse the tree still follows the rows, as scrolling and reloads reuse cells.
    void rowsStayInOrderAfterReuse() {
        // With 40 rows, enough rows exist past the view for scrolling to move cells between rows.
        makeTable(40);
        // 44 × 20 = 880 points down puts row 20 at the top, so the cells of rows 0 to 4 are
        // dequeued and reused for rows around 20.
        table->setContentOffset(QPoint(0, 44 * 20));
        // Scrolling back reuses those cells once more for the first rows.
        table->setContentOffset(QPoint(0, 0));
        // Inserting at index 1 shifts every later label down one place and makes 41 rows; the
        // stale order would show "Label 1" second.
        rows.texts.insert(1, "Added");
        table->reloadData();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table);
        QCOMPARE(childNames(list).mid(0, 4),
                 (QStringList{"Label 0", "Added", "Label 1", "Label 2"}));
        // 40 labels plus the inserted one.
        QCOMPARE(list->childCount(), 41);
    }

    // Up and Down move the selected row, which reads as focused while the table has the focus.
    // (The events that tell it go out only with a bridge: the bus test hears them.)
    void keysAnnounceTheSelectedRow_data() {
        // Each row gives the key sequence and the row that must end up selected.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("selected");
        // With nothing selected, Down selects row 0.
        QTest::newRow("down from nothing") << QList<int>{Qt::Key_Down} << 0;
        QTest::newRow("down twice") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 1;
        // End selects the last of the 40 rows, 39, which is outside the five rows on screen.
        QTest::newRow("end, out of view") << QList<int>{Qt::Key_End} << 39;
        // Up after End moves one row back, from 39 to 38.
        QTest::newRow("end then up") << QList<int>{Qt::Key_End, Qt::Key_Up} << 38;
    }
    void keysAnnounceTheSelectedRow() {
        QFETCH(QList<int>, keys);
        QFETCH(int, selected);
        makeTable(40);
        // Focus may arrive through an event, so QTRY_VERIFY polls until the table has it.
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        for (int k : keys)
            QTest::keyClick(table, Qt::Key(k));
        // For row 39 this reads an off-screen item, and the name must still be the row's text.
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(table)->child(selected);
        QCOMPARE(item->text(QAccessible::Name), rows.texts[selected]);
        QVERIFY(item->state().selected);
        QVERIFY(item->state().focused);
        // focusChild must be the same interface object that child(selected) returned.
        QCOMPARE(QAccessible::queryAccessibleInterface(table)->focusChild(), item);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table);
        // Exactly one row is selected after the keys: any other selected row fails.
        for (int i = 0; i < list->childCount(); ++i)
            QCOMPARE(bool(list->child(i)->state().selected), i == selected);
    }

    // A row is chosen through its action, as a click chooses it: on screen or scrolled away.
    void pressChoosesTheRow_data() {
        // Row 2 has a cell on screen; row 30 has none, so its press goes through the off-screen
        // item.
        QTest::addColumn<int>("row");
        QTest::newRow("on screen") << 2;
        QTest::newRow("scrolled away") << 30;
    }
    void pressChoosesTheRow() {
        QFETCH(int, row);
        makeTable(40);
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(table)->child(row);
        QAccessibleActionInterface* action = item->actionInterface();
        QVERIFY(action != nullptr);
        // Press is the only action offered on a row.
        QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        action->doAction(QAccessibleActionInterface::pressAction());
        // QTRY_COMPARE waits in case the choice reaches the delegate through the event loop; the
        // list must hold only the pressed row, once.
        QTRY_COMPARE(rows.chosen, QList<int>{row});
        // Choosing a row also makes it the table's selected index path.
        QCOMPARE(table->indexPathForSelectedRow(), std::optional<IndexPath>(IndexPath{0, row}));
        QVERIFY(QAccessible::queryAccessibleInterface(table)->child(row)->state().selected);
    }

    // In editing mode a row is not chosen; its delete controls say which row they delete.
    void deleteControlsAreNamedAfterTheirRow() {
        // Three rows all have cells on screen, so each delete control can be found in its cell.
        makeTable(3);
        // Editing mode gives each cell its "deleteControl" and "deleteConfirmationButton"
        // children, found below by object name.
        table->setEditing(true);
        for (int i = 0; i < 3; ++i) {
            TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath{0, i});
            auto* control = cell->findChild<QToolButton*>("deleteControl");
            QCOMPARE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name),
                     "Delete " + rows.texts[i]);
            auto* confirm = cell->findChild<QPushButton*>("deleteConfirmationButton");
            QCOMPARE(QAccessible::queryAccessibleInterface(confirm)->text(QAccessible::Name),
                     "Yes, delete " + rows.texts[i]);
            // In editing mode the cell offers no press action at all, so a screen reader cannot
            // choose a row while it is being edited.
            QVERIFY(QAccessible::queryAccessibleInterface(cell)
                        ->actionInterface()
                        ->actionNames()
                        .isEmpty());
        }
        // A name the screen gave stays.
        TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath{0, 1});
        // A name set on the control must survive editing being switched off and on again, not be
        // replaced by "Delete " plus the row text.
        cell->findChild<QToolButton*>("deleteControl")->setAccessibleName("Delete memo 7");
        table->setEditing(false);
        table->setEditing(true);
        QCOMPARE(cell->findChild<QToolButton*>("deleteControl")->accessibleName(),
                 QString("Delete memo 7"));
    }

    // Tab goes through the rows' controls from the top row down, however the cells were made.
    void tabFollowsTheRows() {
        // Three cells are created first, so the four rows that follow need both pooled cells and a
        // new one.
        makeTable(3);
        // Replacing the texts with four rows forces the reload to give the rows cells in a
        // different order from the one they were created in.
        rows.texts = QStringList{"A", "B", "C", "D"};
        table->reloadData(); // the cells come back from the pool in another order
        table->setEditing(true);
        // A button below the table (y 210, past the table's 200-point bottom) is where Tab must go
        // once the rows' controls are done.
        auto* after = new QPushButton("After", window.get());
        after->setGeometry(0, 210, 100, 30);
        after->show();
        // Tab order between the table and the button is set here, after the cells exist.
        QWidget::setTabOrder(table, after);
        // Reloaded again after the tab order is set, so the row order of controls must hold across
        // another reload too.
        table->reloadData();
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        QStringList visited;
        // Five Tabs: one per delete control (four rows), then one onto the After button, whose
        // accessibleName is empty.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->accessibleName();
        }
        QCOMPARE(visited, (QStringList{"Delete A", "Delete B", "Delete C", "Delete D", ""}));
        // Checks that the fifth Tab left the table for the After button and not for anything else.
        QCOMPARE(QApplication::focusWidget(), after);
    }

    // An alert is a dialog named by its title with its message as description; Tab stays in.
    void alertIsADialogThatKeepsTab_data() {
        // buttons.first() becomes the alert's first button and the rest its other buttons; tabs
        // counts Tab presses, a negative count meaning that many Backtab presses.
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("focusedAfter");
        // One button: a Tab from it comes back to the same button.
        QTest::newRow("notice, one tab") << QStringList{"OK"} << 1 << "OK";
        // Focus starts on "alertButton0"; in these rows one Tab from it reaches "Yes", so Tab
        // moves from "No" to "Yes".
        QTest::newRow("question, one tab") << QStringList{"No", "Yes"} << 1 << "Yes";
        // Two Tabs wrap round: "No", "Yes", back to "No".
        QTest::newRow("question, round") << QStringList{"No", "Yes"} << 2 << "No";
        // One Backtab from the first button wraps to the last, "B".
        QTest::newRow("three, back tab") << QStringList{"Cancel", "A", "B"} << -1 << "B";
    }
    void alertIsADialogThatKeepsTab() {
        QFETCH(QStringList, buttons);
        QFETCH(int, tabs);
        QFETCH(QString, focusedAfter);
        window = std::make_unique<QWidget>();
        window->resize(320, 480);
        // A focusable button outside the alert; the checks below require that Tab never reaches
        // it.
        auto* behind = new QPushButton("Behind", window.get());
        // No delegate; the first string in buttons is passed separately from the others.
        auto* alert = new AlertView("Recover?", "An unfinished recording was found.", nullptr,
                                    buttons.first(), buttons.mid(1));
        // AlertView's own show runs first, while the alert has no parent.
        alert->show();
        // Over the screen, as in the app's window: the screen's controls are Tab's way out.
        alert->setParent(window.get());
        alert->move(10, 40);
        // Reparenting hides a widget, so it is shown again; the cast calls QFrame's show, so
        // AlertView's own show is not run a second time.
        static_cast<QFrame*>(alert)->show();
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Focus starts on the alert's first button, found by object name.
        alert->findChild<QPushButton*>("alertButton0")->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(alert);
        QCOMPARE(dialog->role(), QAccessible::Dialog);
        QCOMPARE(dialog->text(QAccessible::Name), QString("Recover?"));
        QCOMPARE(dialog->text(QAccessible::Description),
                 QString("An unfinished recording was found."));
        QWidget* first = QApplication::focusWidget();
        // The focused widget must be inside the alert, not the Behind button or the window.
        QVERIFY(first != nullptr && alert->isAncestorOf(first));
        // Where the focus lands, the message is read with the button.
        QCOMPARE(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Description),
                 QString("An unfinished recording was found."));
        // Presses abs(tabs) keys, Tab when tabs is positive and Backtab when negative.
        for (int i = 0; i < std::abs(tabs); ++i)
            QTest::keyClick(QApplication::focusWidget(), tabs > 0 ? Qt::Key_Tab : Qt::Key_Backtab);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now != behind);
        QVERIFY(alert->isAncestorOf(now));
        // The focus must still be inside the alert, on the button whose text the data row names.
        QCOMPARE(qobject_cast<QPushButton*>(now)->text(), focusedAfter);
        // Dismisses through button 0 so the alert does not linger into the next data row.
        alert->dismissWithClickedButtonIndex(0);
    }

    // Sliders move by useful steps and read as a time or a percentage.
    void sliderReadsItsValue_data() {
        // A time slider reads seconds as m:ss, or h:mm:ss past an hour, of its maximum; a percent
        // slider reads 0 to 1 as 0 to 100.
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("single");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("after");
        QTest::addColumn<double>("readable");
        QTest::addColumn<double>("readableStep");
        QTest::addColumn<QString>("text");
        // 65 + 1 = 66 seconds reads 1:06, and the maximum of 200 seconds reads 3:20.
        QTest::newRow("time, right a second")
            << "time" << 200.0 << 1.0 << 65.0 << int(Qt::Key_Right) << 66.0 << 66.0 << 1.0
            << "1:06 of 3:20";
        // The page step for a time is ten single steps, so PageDown takes 65 to 55.
        QTest::newRow("time, page back ten")
            << "time" << 200.0 << 1.0 << 65.0 << int(Qt::Key_PageDown) << 55.0 << 55.0 << 1.0
            << "0:55 of 3:20";
        // 3600 − 1 = 3599 seconds reads 59:59; the maximum of 3725 seconds is past an hour, so it
        // reads 1:02:05.
        QTest::newRow("time, an hour long")
            << "time" << 3725.0 << 1.0 << 3600.0 << int(Qt::Key_Left) << 3599.0 << 3599.0 << 1.0
            << "59:59 of 1:02:05";
        // 0.40 + 0.05 = 0.45, read as 45 with a step of 5.
        QTest::newRow("percent, up five") << "percent" << 1.0 << 0.05 << 0.40 << int(Qt::Key_Right)
                                          << 0.45 << 45.0 << 5.0 << "45%";
        // The page step for a percent is four single steps, 0.20, so PageUp takes 0.40 to 0.60.
        QTest::newRow("percent, page up twenty")
            << "percent" << 1.0 << 0.05 << 0.40 << int(Qt::Key_PageUp) << 0.60 << 60.0 << 5.0
            << "60%";
        // 0.98 + 0.05 would pass 1.0, so the value stops at the maximum and reads 100%.
        QTest::newRow("percent, clamped at the top")
            << "percent" << 1.0 << 0.05 << 0.98 << int(Qt::Key_Right) << 1.0 << 100.0 << 5.0
            << "100%";
    }
    void sliderReadsItsValue() {
        QFETCH(QString, format);
        QFETCH(double, maximum);
        QFETCH(double, single);
        QFETCH(double, value);
        QFETCH(int, key);
        QFETCH(double, after);
        QFETCH(double, readable);
        QFETCH(double, readableStep);
        QFETCH(QString, text);
        Slider slider;
        slider.setValueFormatName(format);
        slider.setMaximumValue(maximum);
        slider.setSingleStepValue(single);
        // Ten single steps for a time and four for a percent, the page steps the data rows expect.
        slider.setPageStepValue(single * (format == "time" ? 10 : 4));
        slider.setValue(value);
        QList<double> moves;
        // Records every value the slider reports as moved by the user, from keys or from the
        // accessible value.
        connect(&slider, &Slider::valueChangedByUser, [&](double v) { moves << v; });
        QTest::keyClick(&slider, Qt::Key(key));
        // A key press must count as a user move, not only change the value.
        QVERIFY(!moves.isEmpty());
        QVERIFY2(std::abs(slider.value() - after) < 1e-6,
                 qPrintable(QString::number(slider.value())));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&slider);
        QCOMPARE(face->role(), QAccessible::Slider);
        QAccessibleValueInterface* values = face->valueInterface();
        QVERIFY(values != nullptr);
        // The accessible value is in readable units: a percent slider's 0.45 must read as 45, and
        // a time reads as its seconds.
        QVERIFY(std::abs(values->currentValue().toDouble() - readable) < 1e-6);
        QVERIFY(std::abs(values->minimumStepSize().toDouble() - readableStep) < 1e-6);
        // Its maximum is 100 for a percent and the slider's own maximum for a time.
        QCOMPARE(values->maximumValue().toDouble(), format == "percent" ? 100.0 : maximum);
        QCOMPARE(face->text(QAccessible::Description), text);
        // A screen reader sets it in its own units, as the user moved it.
        values->setCurrentValue(format == "percent" ? 10.0 : 30.0);
        // That move must be reported like a user's move, in the slider's own units.
        QCOMPARE(moves.last(), format == "percent" ? 0.1 : 30.0);
    }

    // A live note is a notification named by its text; an empty text puts it away.
    void liveNotesAreNotifications() {
        window = std::make_unique<QWidget>();
        auto* note = new QLabel(window.get());
        // Turns this one label into a live region; the plain label below must not be affected.
        Announcer::makeLiveRegion(note);
        // A note starts hidden, the state an empty announcement also leaves it in.
        note->hide();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(note);
        QCOMPARE(face->role(), QAccessible::Notification);
        const QStringList texts{"The microphone sends silence. Is it muted?",
                                "Sending failed: the server refused the login"};
        for (const QString& text : texts) {
            // Each announcement shows the note and makes its text the accessible name; the second
            // text replaces the first.
            Announcer::announce(note, text);
            QVERIFY(note->isVisible());
            QCOMPARE(face->text(QAccessible::Name), text);
        }
        // An empty text hides the note, and the accessible state must then read invisible.
        Announcer::announce(note, QString());
        QVERIFY(!note->isVisible());
        QVERIFY(face->state().invisible);
        // A plain label stays a label.
        QLabel plain("Plain", window.get());
        // A label never passed to makeLiveRegion keeps Qt's static-text role.
        QCOMPARE(QAccessible::queryAccessibleInterface(&plain)->role(), QAccessible::StaticText);
    }
};

// Creates the application object and runs every private slot, with its data rows, in turn.
QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
