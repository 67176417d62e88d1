// The keys of every screen, what screen readers are told, and where the memo list scrolls.

#include "LibraryFixture.h"
#include "TestSupport.h"

#include "Classes/AddViewController.h"
#include "Classes/CustomizeCell.h"
#include "Classes/RecordViewController.h"
#include "Classes/SettingViewController.h"
#include "Classes/TimeSettingViewController.h"
#include "Classes/VoiceMemoListViewController.h"

#include "DataManage/RecordLists.h"
#include "meters/AQLevelMeter.h"
#include "platform/cloud/CloudAccountViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/mail/MailAccountViewController.h"
#include "platform/mail/MailComposeViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace tavrel;
using tavrel::testing::LibraryFixture;

namespace {

// One row of a screen's key table: the key, then what must hold after it.
struct KeyStep {
    const char* what;
    QKeyCombination key;
    std::function<bool()> effect;
};

// Presses each key where the keyboard is, as a person would, and checks its effect.
void pressAll(const std::vector<KeyStep>& steps) {
    for (const KeyStep& step : steps) {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr)
            target = QApplication::activeWindow();
        QVERIFY2(target != nullptr, step.what);
        QTest::keyClick(target, step.key.key(), step.key.keyboardModifiers());
        QVERIFY2(step.effect(), step.what);
    }
}

void activate(QWidget* window) {
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

MemoCellList allMemos() {
    MemoCellList list;
    RecordLists::fillMemoList(list, "SELECT * FROM memoList ORDER BY id DESC");
    return list;
}

CustomizeCell* row(VoiceMemoListViewController* list, int index) {
    return qobject_cast<CustomizeCell*>(list->tableView()->cellForRowAtIndexPath({0, index}));
}

int selectedRow(VoiceMemoListViewController* list) {
    const auto selected = list->tableView()->indexPathForSelectedRow();
    return selected ? selected->row : -1;
}

bool playsRow(VoiceMemoListViewController* list, int index) {
    return list->isPlaying() && row(list, index) != nullptr &&
           row(list, index)->btnCheck->imageName() == "stop.png";
}

QString takePath() {
    return QString::fromStdString(Folders::temporaryDirectory()) + "recordedFile.caf";
}

// Widgets a person operates or reads the state of: buttons, sliders, spin boxes, fields, text
// editors, lists and their rows, the meter, and labels that show text.
bool isControl(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().isEmpty();
    // A spin box's editor is part of the spin box, which is named instead.
    if (qobject_cast<const QAbstractSpinBox*>(w->parentWidget()))
        return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const TableView*>(w) ||
           qobject_cast<const TableViewCell*>(w) || qobject_cast<const AQLevelMeter*>(w);
}

// The visible controls of `screen` that a screen reader would have no name for.
QStringList unnamedControls(QWidget* screen) {
    QStringList unnamed;
    const auto widgets = screen->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(screen) || !isControl(w))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        if (face == nullptr || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QString("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
    }
    return unnamed;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    // Space records and pauses on the virtual device; Esc does nothing here; Enter or Ctrl+M
    // files the take and opens the list.
    void recordScreenKeys_data() {
        QTest::addColumn<QKeyCombination>("memosKey");
        QTest::newRow("Enter") << QKeyCombination(Qt::Key_Enter);
        QTest::newRow("Return") << QKeyCombination(Qt::Key_Return);
        QTest::newRow("Ctrl+M") << QKeyCombination(Qt::CTRL | Qt::Key_M);
    }

    void recordScreenKeys() {
        QFETCH(QKeyCombination, memosKey);
        LibraryFixture f;
        activate(f.window.get());
        auto* record = qobject_cast<RecordViewController*>(f.window->rootViewController());
        QVERIFY(record != nullptr);
        RecordingController* controller = record->controller();
        QCOMPARE(record->btnRecord()->toolTip(), QString("Record (Space)"));
        pressAll({
            {"Space starts a take", Qt::Key_Space,
             [&] {
                 return controller->recorder()->isRecording() &&
                        record->btnRecord()->accessibleName() == "Pause";
             }},
        });
        f.run(1.0);
        pressAll({
            {"Space again pauses it", Qt::Key_Space,
             [&] { return controller->isPause && !controller->recorder()->isRecording(); }},
            {"Esc leaves the record screen as it is", Qt::Key_Escape,
             [&] { return f.top() == record && controller->isPause; }},
            {"the Memos key files the take and opens the list", memosKey,
             [&] {
                 auto* list = qobject_cast<VoiceMemoListViewController*>(f.top());
                 return list != nullptr && list->cellInfoList().size() == 1;
             }},
        });
        const MemoCellList memos = allMemos();
        QCOMPARE(memos.size(), std::size_t(1));
        const auto probe = audiotest::ffprobe(memos[0]->file());
        QVERIFY(probe.ok);
        QCOMPARE(probe.frames, qint64(44100)); // the one second recorded before the pause
        QVERIFY(!QFile::exists(takePath()));
    }

    // A covered screen whose view was released binds its keys again when it loads again, once:
    // a key bound twice would do nothing. Its record button works again, and a take recorded
    // then is filed once.
    void keysWorkAfterTheViewIsReleased() {
        LibraryFixture f;
        activate(f.window.get());
        ViewController* record = f.window->rootViewController();
        VoiceMemoListViewController* list = f.openList();
        QVERIFY(list != nullptr);
        record->didReceiveMemoryWarning();
        QVERIFY(!record->isViewLoaded());
        pressAll({
            {"Esc goes back; the record screen loads again", Qt::Key_Escape,
             [&] { return f.top() == record && record->isViewLoaded(); }},
            {"Enter opens the memo list again", Qt::Key_Enter,
             [&] { return qobject_cast<VoiceMemoListViewController*>(f.top()) != nullptr; }},
            {"Esc back once more", Qt::Key_Escape, [&] { return f.top() == record; }},
            {"Space records on the reloaded screen", Qt::Key_Space,
             [&] {
                 auto* screen = qobject_cast<RecordViewController*>(record);
                 return screen != nullptr && screen->controller()->recorder()->isRecording() &&
                        screen->btnRecord()->accessibleName() == "Pause";
             }},
        });
        f.run(1.0);
        pressAll({{"Enter files that take once", Qt::Key_Enter, [&] {
                       auto* list = qobject_cast<VoiceMemoListViewController*>(f.top());
                       return list != nullptr && list->cellInfoList().size() == 1;
                   }}});
        QCOMPARE(allMemos().size(), std::size_t(1));
    }

    // Up and Down select, Space plays and stops, F2 re-labels, Delete asks with the row's own
    // "Delete" button (Esc keeps the memo, Enter deletes it), Esc steps back.
    void memoListKeys() {
        LibraryFixture f;
        f.fileMemo("None", 1.0);
        auto second = f.fileMemo("Home", 1.0);
        auto newest = f.fileMemo("None", 1.0);
        VoiceMemoListViewController* list = f.openList();
        QVERIFY(list != nullptr);
        activate(f.window.get());
        TableView* table = list->tableView();
        QVERIFY(table->hasFocus());
        auto confirmation = [&] {
            auto* cell = row(list, 0);
            return cell != nullptr ? cell->findChild<QPushButton*>("deleteConfirmationButton")
                                   : nullptr;
        };
        pressAll({
            {"Down selects the first row", Qt::Key_Down,
             [&] { return selectedRow(list) == 0 && list->m_nSelectedItem() == 0; }},
            {"Down moves on", Qt::Key_Down,
             [&] { return selectedRow(list) == 1 && list->m_nSelectedItem() == 1; }},
            {"Up moves back", Qt::Key_Up,
             [&] { return selectedRow(list) == 0 && list->m_nSelectedItem() == 0; }},
            {"Up stays on the first row", Qt::Key_Up, [&] { return selectedRow(list) == 0; }},
            {"Space plays the selected memo", Qt::Key_Space, [&] { return playsRow(list, 0); }},
            {"Space stops it", Qt::Key_Space,
             [&] {
                 return !list->isPlaying() && row(list, 0)->btnCheck->imageName() == "start.png";
             }},
            {"Down", Qt::Key_Down, [&] { return selectedRow(list) == 1; }},
            {"F2 re-labels the selected memo", Qt::Key_F2,
             [&] {
                 return qobject_cast<SettingViewController*>(f.top()) != nullptr &&
                        relabelMemoIndex == second->index();
             }},
            {"Esc closes the label screen, the memo keeps its label", Qt::Key_Escape,
             [&] { return f.top() == list && allMemos().at(1)->memoLabel() == "Home"; }},
            {"Down selects again after the list reappears", Qt::Key_Down,
             [&] { return selectedRow(list) == 0; }},
            {"Delete asks with the row's Delete button", Qt::Key_Delete,
             [&] {
                 return list->isEdit() &&
                        table->indexPathForDeleteConfirmation() == IndexPath{0, 0} &&
                        confirmation() != nullptr && confirmation()->isVisible() &&
                        confirmation()->hasFocus() && allMemos().size() == 3;
             }},
            {"Esc puts the question away and keeps the memo", Qt::Key_Escape,
             [&] {
                 return !table->indexPathForDeleteConfirmation() && !confirmation()->isVisible() &&
                        list->isEdit() && allMemos().size() == 3 &&
                        QFile::exists(QString::fromStdString(newest->file()));
             }},
            {"Esc leaves editing", Qt::Key_Escape,
             [&] {
                 return !list->isEdit() && list->btnEdit()->text() == "Edit" && f.top() == list;
             }},
            {"Down", Qt::Key_Down, [&] { return selectedRow(list) == 0; }},
            {"Delete asks again", Qt::Key_Delete,
             [&] {
                 return table->indexPathForDeleteConfirmation() == IndexPath{0, 0};
             }},
            {"Enter answers it: the memo and its file go", Qt::Key_Enter,
             [&] {
                 return allMemos().size() == 2 && table->numberOfRowsInSection(0) == 2 &&
                        !QFile::exists(QString::fromStdString(newest->file())) && table->hasFocus();
             }},
            {"Esc leaves editing", Qt::Key_Escape, [&] { return !list->isEdit(); }},
            {"Esc goes back to recording", Qt::Key_Escape,
             [&] { return f.top() == f.window->rootViewController(); }},
        });
    }

    // Nothing selected: Delete, F2 and Space do nothing.
    void memoListKeysWithoutSelection() {
        LibraryFixture f;
        f.fileMemo("None", 1.0);
        VoiceMemoListViewController* list = f.openList();
        activate(f.window.get());
        pressAll({
            {"Delete", Qt::Key_Delete, [&] { return !list->isEdit() && allMemos().size() == 1; }},
            {"F2", Qt::Key_F2, [&] { return f.top() == list; }},
            {"Space", Qt::Key_Space, [&] { return !list->isPlaying(); }},
        });
        // Tab goes round the screen's controls without stopping on the rows' own buttons.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* inRow = QApplication::focusWidget();
            while (inRow != nullptr && qobject_cast<TableViewCell*>(inRow) == nullptr)
                inRow = inRow->parentWidget();
            QVERIFY2(inRow == nullptr, qPrintable(QApplication::focusWidget()->objectName()));
        }
    }

    // The label screen: Esc and Cancel leave the label for new takes, the group and the memo
    // as they were before it opened; Enter picks the selected label, as a click does.
    void labelScreenLeavesOrPicks_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("relabel"); // opened for one memo (F2), else for the group
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("memoLabel");
        QTest::newRow("group, Esc") << "Esc" << false << "Work"
                                    << "Home"
                                    << "Home";
        QTest::newRow("group, Cancel") << "Cancel" << false << "Work"
                                       << "Home"
                                       << "Home";
        QTest::newRow("memo, Esc") << "Esc" << true << "Work"
                                   << "Home"
                                   << "Home";
        QTest::newRow("memo, Cancel") << "Cancel" << true << "Work"
                                      << "Home"
                                      << "Home";
        // Down from "None" (checked for the group) reaches "Work"; Enter picks it.
        QTest::newRow("group, Enter") << "Enter" << false << "Work"
                                      << "Work"
                                      << "Home";
    }

    void labelScreenLeavesOrPicks() {
        QFETCH(QString, how);
        QFETCH(bool, relabel);
        QFETCH(QString, checked);
        QFETCH(QString, group);
        QFETCH(QString, memoLabel);
        LibraryFixture f;
        for (const char* name : {"Work", "Home"}) {
            LabelInfo label;
            label.setLabel(name);
            gDataManager->addLabelInfo(&label);
        }
        gDataManager->replaceLabel("Work"); // new takes are filed under "Work"
        f.fileMemo("Home", 1.0);
        gCurrentLabel = "Home";
        VoiceMemoListViewController* list = f.openList();
        activate(f.window.get());
        if (relabel) {
            pressAll({{"Down", Qt::Key_Down, [&] { return selectedRow(list) == 0; }},
                      {"F2", Qt::Key_F2, [&] { return f.top() != list; }}});
        } else {
            QTest::mouseClick(list->findChild<QPushButton*>("btnGroup"), Qt::LeftButton);
        }
        auto* settings = qobject_cast<SettingViewController*>(f.top());
        QVERIFY(settings != nullptr);
        QVERIFY(settings->tableView()->hasFocus());
        pressAll(
            {{"Down selects without picking", Qt::Key_Down, [&] { return f.top() == settings; }}});
        if (how == "Cancel") {
            auto* cancel = settings->findChild<QPushButton*>("btnCancel");
            QVERIFY(cancel != nullptr && cancel->isVisible());
            QCOMPARE(cancel->toolTip(), QString("Cancel (Esc)"));
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
            pressAll({{"Down", Qt::Key_Down, [&] { return f.top() == settings; }},
                      {"Esc or Enter", how == "Esc" ? Qt::Key_Escape : Qt::Key_Enter,
                       [&] { return f.top() == list; }}});
        }
        QCOMPARE(f.top(), list);
        QCOMPARE(QString::fromStdString(gDataManager->getCheckedLabel().value_or("<none>")),
                 checked);
        QCOMPARE(QString::fromStdString(gCurrentLabel.value_or("<none>")), group);
        QCOMPARE(QString::fromStdString(allMemos().at(0)->memoLabel()), memoLabel);
    }

    // Esc closes the repeat screen, the mail account sheet and the add-label screen without
    // saving anything.
    // A button reached with Tab is pressed by Space or Enter, whatever the screen's own keys do;
    // with nothing tabbed to, the screen's keys keep their meaning.
    void spaceAndEnterPressTheButtonReachedWithTab() {
        LibraryFixture f;
        f.fileMemo("None", 1.0);
        VoiceMemoListViewController* list = f.openList();
        activate(f.window.get());
        const auto tabTo = [&](const char* name) {
            auto* target = f.top()->findChild<QPushButton*>(name);
            for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            return QApplication::focusWidget() == target;
        };
        QVERIFY(tabTo("btnTimeSetting"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<TimeSettingViewController*>(f.top()) != nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(f.top(), static_cast<ViewController*>(list));

        // Space, which plays the selected memo, presses Group instead once it is tabbed to.
        QVERIFY(tabTo("btnGroup"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(qobject_cast<SettingViewController*>(f.top()) != nullptr);
        QVERIFY(!list->isPlaying());
        // In Labels, Enter presses the tabbed Add as Space does.
        QVERIFY(tabTo("btnAdd"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QTRY_VERIFY(qobject_cast<AddViewController*>(f.top()) != nullptr);
    }

    void escClosesTheOtherScreens() {
        LibraryFixture f;
        VoiceMemoListViewController* list = f.openList();
        activate(f.window.get());
        list->actionTimeSetting();
        QVERIFY(qobject_cast<TimeSettingViewController*>(f.top()) != nullptr);
        const bool repeat = TimeSettingViewController::getRepeat();
        pressAll({{"Esc closes the repeat screen", Qt::Key_Escape, [&] {
                       return f.top() == list && TimeSettingViewController::getRepeat() == repeat;
                   }}});

        list->actionMailAccount();
        QVERIFY(qobject_cast<MailAccountViewController*>(f.top()) != nullptr);
        pressAll({{"Esc closes the mail account sheet", Qt::Key_Escape,
                   [&] { return f.top() == list; }}});

        list->actionCloudAccount();
        QVERIFY(qobject_cast<CloudAccountViewController*>(f.top()) != nullptr);
        pressAll(
            {{"Esc closes the backup sheet", Qt::Key_Escape, [&] { return f.top() == list; }}});

        list->actionbtnGroup();
        auto* settings = qobject_cast<SettingViewController*>(f.top());
        QVERIFY(settings != nullptr);
        const std::size_t labels = settings->cellInfoList.size();
        settings->actionSettingAdd();
        auto* add = qobject_cast<AddViewController*>(f.top());
        QVERIFY(add != nullptr);
        QVERIFY(add->textField()->hasFocus());
        QTest::keyClicks(add->textField(), "Half typed");
        pressAll({{"Esc closes the add screen, nothing added", Qt::Key_Escape, [&] {
                       return f.top() == settings && settings->cellInfoList.size() == labels;
                   }}});
    }

    // Every control a person sees has a name a screen reader can say, on each screen of each
    // device's layouts.
    void everyVisibleControlIsNamed_data() {
        QTest::addColumn<QString>("device");
        QTest::newRow("phone") << "phone";
        QTest::newRow("phone-568h") << "phone-568h";
        QTest::newRow("tablet") << "tablet";
    }

    void everyVisibleControlIsNamed() {
        QFETCH(QString, device);
        LibraryFixture f(*DeviceProfile::named(device.toStdString()));
        f.fileMemo("Home", 1.0);
        f.fileMemo("None", 1.0);
        auto check = [&](const char* screen) {
            // The root's content, laid into a shown window, shows from the event queue.
            QCoreApplication::sendPostedEvents();
            ViewController* top = f.top();
            QVERIFY2(top != nullptr, screen);
            const QStringList unnamed = unnamedControls(top);
            QVERIFY2(unnamed.isEmpty(),
                     qPrintable(QString("%1: %2").arg(screen, unnamed.join(", "))));
        };
        check("record");
        VoiceMemoListViewController* list = f.openList();
        check("memo list");
        QTest::mouseClick(row(list, 1)->btnCheck, Qt::LeftButton);
        QCOMPARE(row(list, 1)->btnCheck->accessibleName(), QString("Stop memo 2"));
        check("memo list, playing");
        list->stopAudio();
        list->actionEdit();
        check("memo list, editing");
        list->actionEdit();
        list->actionTimeSetting();
        check("repeat setting");
        qobject_cast<TimeSettingViewController*>(f.top())->actionTimeSettingBack();
        list->actionMailAccount();
        check("mail account");
        f.top()->dismissViewControllerAnimated(false);
        list->actionCloudAccount();
        check("backup");
        f.top()->dismissViewControllerAnimated(false);
        auto* compose = new MailComposeViewController;
        compose->setSubject("Memo");
        compose->setMessageBody("A memo", false);
        list->presentViewController(compose, false);
        QCOMPARE(f.top(), static_cast<ViewController*>(compose));
        check("mail compose");
        compose->dismissViewControllerAnimated(false);
        list->actionbtnGroup();
        check("label settings");
        qobject_cast<SettingViewController*>(f.top())->actionSettingAdd();
        check("add label");
    }

    // A row the user presses stays under the pointer; the repeat run brings each next row to
    // the middle of the list.
    void onlyTheRepeatRunScrollsTheList() {
        LibraryFixture f;
        UserDefaults::standardUserDefaults().setBool(true, "repeat");
        for (int i = 0; i < 12; ++i)
            f.fileMemo("None", 0.5);
        VoiceMemoListViewController* list = f.openList();
        TableView* table = list->tableView();
        // The lowest row wholly on screen: centring it would scroll.
        int pressed = -1;
        for (const IndexPath& path : table->indexPathsForVisibleRows()) {
            if (table->rectForRowAtIndexPath(path).bottom() < table->height())
                pressed = std::max(pressed, path.row);
        }
        QVERIFY(pressed > 0);
        const auto middleOffset = [&](int index) {
            const QRect rect = table->rectForRowAtIndexPath({0, index});
            return std::clamp(rect.top() + (rect.height() - table->height()) / 2, 0,
                              table->contentSize().height() - table->height());
        };
        QVERIFY(middleOffset(pressed) > 0);

        QTest::mouseClick(row(list, pressed)->btnCheck, Qt::LeftButton);
        QVERIFY(playsRow(list, pressed));
        QCOMPARE(table->contentOffset().y(), 0);
        QCOMPARE(selectedRow(list), pressed);

        f.run(0.75); // the pressed memo ends; the run goes on with the next row
        QVERIFY(playsRow(list, pressed + 1));
        QCOMPARE(table->contentOffset().y(), middleOffset(pressed + 1));
        QCOMPARE(selectedRow(list), pressed + 1);
    }

    // Ctrl+Q quits the way closing the window does: the take under way is finished, whole.
    void ctrlQQuitsKeepingTheTake() {
        LibraryFixture f;
        activate(f.window.get());
        auto* record = qobject_cast<RecordViewController*>(f.window->rootViewController());
        f.delegate.viewController = record;
        pressAll({{"Space", Qt::Key_Space,
                   [&] { return record->controller()->recorder()->isRecording(); }}});
        f.run(1.0);
        QTimer::singleShot(0, f.window.get(), [&] {
            QTest::keyClick(f.window.get(), Qt::Key_Q, Qt::ControlModifier);
        });
        // Should the key do nothing, the loop ends with another code instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        watchdog.start(20000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!record->controller()->recorder()->isRecording());
        const auto probe = audiotest::ffprobe(takePath().toStdString());
        const auto sndfile = audiotest::sndfileInfo(takePath().toStdString());
        QVERIFY(probe.ok && sndfile.ok);
        QCOMPARE(probe.frames, sndfile.frames);
        QVERIFY2(probe.frames >= 22050 && probe.frames <= 44100,
                 QByteArray::number(probe.frames).constData());
    }
};

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
