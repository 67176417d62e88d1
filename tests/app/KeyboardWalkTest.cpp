// Everything a person does in the app, with the keyboard alone: one walk through the screens,
// as a table of (screen, key, effect). Tab reaches a control, Space or Enter presses it.
#include "LibraryFixture.h"

#include "Classes/AddViewController.h"
#include "Classes/RecordViewController.h"
#include "Classes/SettingViewController.h"
#include "Classes/TimeSettingViewController.h"
#include "Classes/TrimRangeView.h"
#include "Classes/TrimViewController.h"
#include "DataManage/MemoLibrary.h"
#include "DataManage/RecordLists.h"
#include "audio/RecordingController.h"
#include "platform/cloud/CloudAccountViewController.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/mail/MailAccountViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace tavrel;
using tavrel::testing::LibraryFixture;

namespace {

// One step of the walk: Tab to `tabTo` first when it is named, press `key` (none: only the Tab),
// then `effect` must hold.
struct Step {
    // Label of the step, printed as the failure message when its effect never holds.
    const char* what;
    // Object name of the widget that Tab must reach before the key is pressed; nullptr means the
    // key goes to whatever already has focus.
    const char* tabTo;
    // Qt::Key_unknown here means Tab only, since walk skips the key press for it; modifiers travel
    // in the same combination, as in Ctrl+Return.
    QKeyCombination key;
    // Polled by walk for up to three seconds with events processed between polls, so effects that
    // land asynchronously still count.
    std::function<bool()> effect;
};

// A QPointer, so it reads null once the fixture's window is destroyed at the end of a row, and
// focused() then no longer tries to reactivate it.
QPointer<QWidget> gWindow; // the app's window

// Gives the widget a key should go to: the focus widget, else the active window, reactivating the
// app's window first when nothing is active.
QWidget* focused() {
    // A closed dialog gives the window back, as a window manager does.
    if (QApplication::activeWindow() == nullptr && gWindow != nullptr) {
        // The wait's result is ignored: if activation fails, the lookup below still returns
        // whatever has focus, and the step's own check reports the failure.
        gWindow->activateWindow();
        (void)QTest::qWaitForWindowActive(gWindow);
    }
    QWidget* target = QApplication::focusWidget();
    return target != nullptr ? target : QApplication::activeWindow();
}

// Presses Tab until the widget named `name` has focus, checking before each press so a widget
// already focused needs none; returns false after 60 presses, which fails the step.
bool tabTo(const char* name) {
    for (int i = 0; i < 60; ++i) {
        if (QApplication::focusWidget() != nullptr &&
            QApplication::focusWidget()->objectName() == name)
            return true;
        // Sent to focused() anew each time, so Tab follows the focus as it moves and recovers when
        // a closed dialog left no active window.
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    return false;
}

// Runs the steps in order; a failed QVERIFY2 returns from walk at once, so the rest of this list
// is skipped and WALK then leaves the test.
void walk(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (step.tabTo != nullptr)
            QVERIFY2(tabTo(step.tabTo),
                     qPrintable(QString("%1: Tab never reached %2").arg(step.what, step.tabTo)));
        // A step without a key exists only to move focus with Tab.
        if (step.key.key() != Qt::Key_unknown) {
            QWidget* target = focused();
            // The combination is split for keyClick: Ctrl+Z becomes Key_Z with ControlModifier.
            QTest::keyClick(target, step.key.key(), step.key.keyboardModifiers());
        }
        // qWaitFor keeps the event loop running while it polls, so timers, queued signals and
        // screen changes can happen before the effect is judged.
        QVERIFY2(QTest::qWaitFor(step.effect, 3000), step.what);
    }
}

// Collects every memo in the library via kEveryMemo; used both to count memos and to find which
// labels are on them.
MemoCellList allMemos() {
    MemoCellList list;
    RecordLists::fillMemoList(list, MemoLibrary::kEveryMemo);
    return list;
}

// Answers the next file dialog with keys: the name typed where its focus is, then Enter.
void typeIntoFileDialog(const QString& name) {
    // A parentless heap timer that deletes itself after answering; it is armed before the step
    // that opens the dialog, so it is already polling every 20 ms when the dialog appears.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            // Skips other top-level windows, and a dialog that is not shown yet or has no focused
            // field to type into.
            if (dialog == nullptr || !dialog->isVisible() || dialog->focusWidget() == nullptr)
                continue;
            // Stopped before typing so a later tick cannot type the name a second time.
            timer->stop();
            timer->deleteLater();
            QWidget* field = dialog->focusWidget();
            // Ctrl+A selects whatever the field already holds, so the typed name replaces it
            // rather than appending to it.
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, name);
            // Return accepts the dialog with the typed name, which the dialog resolves against its
            // current folder.
            QTest::keyClick(field, Qt::Key_Return);
            return;
        }
    });
    timer->start(20);
}

} // namespace

// A step that failed ends the test there: what follows depends on it.
#define WALK(...)                                                                                  \
    do {                                                                                           \
        walk(__VA_ARGS__);                                                                         \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

class KeyboardWalkTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before every row: points the app at the built resources and registers its screens.
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    // Runs after each device row, also after a failed one, so the next row starts with no alert
    // open and no backup or export folder set.
    void cleanup() {
        // The list is read again on every pass because dismissing an alert removes it; button 0 is
        // pressed on each.
        while (!AlertView::visibleAlerts().isEmpty())
            AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
        UserDefaults::standardUserDefaults().removeObjectForKey(CloudContainer::kSettingKey);
        UserDefaults::standardUserDefaults().removeObjectForKey("exportFolder");
    }

    // One row per device profile: phone, phone-568h and tablet each walk the whole app.
    void everyActionByKeyboardAlone_data() {
        QTest::addColumn<QString>("device");
        for (const char* device : {"phone", "phone-568h", "tablet"})
            QTest::newRow(device) << device;
    }

    void everyActionByKeyboardAlone() {
        QFETCH(QString, device);
        // An unknown name gives no profile, which fails the row at the next line.
        const std::optional<DeviceProfile> profile = DeviceProfile::named(device.toStdString());
        QVERIFY(profile.has_value());
        LibraryFixture f(*profile);
        // The library starts with this one memo, so after the take is filed it holds exactly two.
        f.fileMemo("None", 6.0); // long enough to seek in
        // With no cloud setting, Restore later has no backup place and must show its alert.
        UserDefaults::standardUserDefaults().removeObjectForKey(CloudContainer::kSettingKey);
        // Removed with its files when the row ends; Export writes into it.
        QTemporaryDir exports;
        gWindow = f.window.get();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        // The record screen is the root; the last step expects to be back on it.
        auto* record = qobject_cast<RecordViewController*>(f.window->rootViewController());
        QVERIFY(record != nullptr);
        // These lookups ask f.top() anew on each call, so they give null while another screen is
        // on top.
        const auto list = [&] { return qobject_cast<VoiceMemoListViewController*>(f.top()); };
        const auto labels = [&] { return qobject_cast<SettingViewController*>(f.top()); };
        const auto trim = [&] { return qobject_cast<TrimViewController*>(f.top()); };
        // True when any memo in the library carries the label `name`.
        const auto label = [&](const char* name) {
            for (const auto& memo : allMemos())
                if (memo->memoLabel() == name)
                    return true;
            return false;
        };
        // True when the label itself exists in the library, whether or not a memo has it.
        const auto hasLabel = [&](const char* name) {
            return gDataManager != nullptr && MemoLibrary::hasLabel(*gDataManager, name);
        };

        WALK({
            {"record: Space starts a take", nullptr, Qt::Key_Space,
             [&] { return record->controller()->recorder()->isRecording(); }},
        });
        // Between Space and Space the fixture runs for 1.0, so the paused take has length before
        // it is filed.
        f.run(1.0);
        WALK({
            {"record: Space pauses it", nullptr, Qt::Key_Space,
             [&] { return record->controller()->isPause; }},
            {"record: Enter files it and opens the memos", nullptr, Qt::Key_Enter,
             [&] { return list() != nullptr && allMemos().size() == 2; }},
            // The take is the newest, on top; the long memo below it.
            {"memos: Down, Down selects the long memo", nullptr, Qt::Key_Down,
             [&] { return list()->m_nSelectedItem() == 0; }},
            {"memos: Down", nullptr, Qt::Key_Down, [&] { return list()->m_nSelectedItem() == 1; }},
            {"memos: Space plays it", nullptr, Qt::Key_Space, [&] { return list()->isPlaying(); }},
        });
        // The position is read only after 0.5 of playback, so the seek below is measured from a
        // moving position.
        f.run(0.5);
        // Captured once; the seek step needs more than 0.4 past it, e.g. from 0.5 the position
        // must pass 0.9.
        const double before = list()->audioPlayer()->currentTime();
        WALK({
            {"memos: Right on the position slider seeks forward", "m_progress", Qt::Key_Right,
             [&] { return list()->audioPlayer()->currentTime() > before + 0.4; }},
            {"memos: Space stops", "tableView", Qt::Key_Space,
             [&] { return !list()->isPlaying(); }},
            {"memos: ] plays faster", nullptr, Qt::Key_BracketRight,
             [&] { return list()->findChild<QPushButton*>("btnSpeed")->text() == "1.25×"; }},
            {"memos: [ plays slower again", nullptr, Qt::Key_BracketLeft,
             [&] { return list()->findChild<QPushButton*>("btnSpeed")->text() == "1×"; }},
            {"memos: S skips silences", nullptr, Qt::Key_S,
             [&] { return list()->findChild<QPushButton*>("btnSkipSilence")->isChecked(); }},
            {"memos: S plays them again", nullptr, Qt::Key_S,
             [&] { return !list()->findChild<QPushButton*>("btnSkipSilence")->isChecked(); }},
            {"memos: the repeat screen", "btnTimeSetting", Qt::Key_Return,
             [&] { return qobject_cast<TimeSettingViewController*>(f.top()) != nullptr; }},
            {"repeat: Space turns repeat on", "btnRepeat", Qt::Key_Space,
             [&] { return TimeSettingViewController::getRepeat(); }},
            {"repeat: Space turns it off again", nullptr, Qt::Key_Space,
             [&] { return !TimeSettingViewController::getRepeat(); }},
            {"repeat: Esc goes back", nullptr, Qt::Key_Escape, [&] { return list() != nullptr; }},
            {"memos: Down selects the take", nullptr, Qt::Key_Down,
             [&] { return list()->m_nSelectedItem() == 0; }},
            {"memos: F2 opens the labels for it", nullptr, Qt::Key_F2,
             [&] { return labels() != nullptr; }},
            {"labels: Tab to Add, Enter", "btnAdd", Qt::Key_Enter,
             [&] { return qobject_cast<AddViewController*>(f.top()) != nullptr; }},
        });
        // Typed as a whole string into the Add screen's focused field, which no single-key step
        // can do.
        QTest::keyClicks(focused(), "Talks");
        // Counts clicks of the Group button so the Group step can prove that one Space gives
        // exactly one press.
        int groupPresses = 0;
        // The memos screen stays in the window under the screens pushed on it, so its button can
        // be connected before the Group step.
        auto* memos = f.window->findChild<VoiceMemoListViewController*>();
        QVERIFY(memos != nullptr);
        QObject::connect(memos->findChild<QPushButton*>("btnGroup"), &QPushButton::clicked,
                         [&] { ++groupPresses; });
        WALK({
            {"add: Enter saves the label", nullptr, Qt::Key_Return,
             [&] { return labels() != nullptr && hasLabel("Talks"); }},
            {"labels: Down to the new label", "tableView", Qt::Key_End,
             [&] { return labels()->tableView()->indexPathForSelectedRow().has_value(); }},
            {"labels: Enter labels the take with it", nullptr, Qt::Key_Enter,
             [&] { return list() != nullptr && label("Talks"); }},
            {"memos: Group opens the labels, pressed once", "btnGroup", Qt::Key_Space,
             [&] {
                 // Inside the effect, so a duplicate click delivered late is counted before the
                 // check.
                 QTest::qWait(300); // a second press would have come by now
                 return labels() != nullptr && groupPresses == 1;
             }},
            {"labels: End selects the last label", "tableView", Qt::Key_End,
             [&] { return labels()->tableView()->indexPathForSelectedRow().has_value(); }},
            {"labels: Delete asks", nullptr, Qt::Key_Delete,
             [&] { return labels()->tableView()->indexPathForDeleteConfirmation().has_value(); }},
            {"labels: Enter removes it", nullptr, Qt::Key_Enter,
             [&] { return !hasLabel("Talks"); }},
            {"labels: Esc leaves editing", nullptr, Qt::Key_Escape,
             [&] { return labels() != nullptr && !labels()->isEdit; }},
            {"labels: Esc goes back", nullptr, Qt::Key_Escape, [&] { return list() != nullptr; }},
            {"memos: Down selects the take", "tableView", Qt::Key_Down,
             [&] { return list()->m_nSelectedItem() == 0; }},
            {"memos: Trim… opens the sheet on the take", "btnTrim", Qt::Key_Return,
             [&] {
                 // Runs pending work so the worker's peaks reach the trim view; since the effect
                 // is polled, this repeats until they arrive.
                 f.loop.runPending(); // the waveform comes from a worker
                 return trim() != nullptr && trim()->range()->peaks().has_value();
             }},
            {"trim: Right moves the start a tenth on", nullptr, Qt::Key_Right,
             [&] { return trim()->range()->start() == 0.1; }},
            {"trim: Left on the end handle moves it a tenth back", "endHandle", Qt::Key_Left,
             [&] {
                 // Expected end: the length cut to whole milliseconds, less one tenth; a length of
                 // 1.2345 gives 1.234 - 0.1 = 1.134, matched within 0.0005.
                 const double length = trim()->range()->peaks()->seconds();
                 return std::abs(trim()->range()->end() -
                                 (std::floor(length * 1000) / 1000 - 0.1)) < 0.0005;
             }},
            {"trim: Ctrl+Enter trims", nullptr, Qt::ControlModifier | Qt::Key_Return,
             [&] {
                 // The trim must both have a result and no longer be busy before the step counts
                 // as done.
                 f.loop.runPending();
                 return trim()->lastTrim().has_value() && !trim()->isBusy();
             }},
            {"trim: Ctrl+Z undoes it", nullptr, Qt::ControlModifier | Qt::Key_Z,
             [&] {
                 // Undo empties lastTrim; busy is checked again because undo runs as pending work
                 // too.
                 f.loop.runPending();
                 return !trim()->lastTrim().has_value() && !trim()->isBusy();
             }},
            {"trim: Esc closes it", nullptr, Qt::Key_Escape, [&] { return list() != nullptr; }},
            {"memos: Down selects the take again", "tableView", Qt::Key_Down,
             [&] { return list()->m_nSelectedItem() == 0; }},
        });
        // The export starts in the folder used last.
        UserDefaults::standardUserDefaults().setObject(exports.path(), "exportFolder");
        // More than 44 bytes means more than a canonical WAV header, i.e. samples were written.
        const QString exported = exports.filePath("take.wav");
        // Armed before the Export step, whose Return opens the file dialog this answers.
        typeIntoFileDialog("take.wav");
        WALK({
            {"memos: Export writes the file", "btnExport", Qt::Key_Return,
             [&] { return QFileInfo(exported).size() > 44; }},
            {"export: Enter closes the notice", nullptr, Qt::Key_Return,
             [&] { return AlertView::visibleAlerts().isEmpty(); }},
            {"memos: Share without an account offers one", "btnShare", Qt::Key_Return,
             [&] { return AlertView::visibleAlerts().size() == 1; }},
            {"share: Enter opens the account form", nullptr, Qt::Key_Return,
             [&] { return qobject_cast<MailAccountViewController*>(f.top()) != nullptr; }},
            {"account: Esc closes it", nullptr, Qt::Key_Escape, [&] { return list() != nullptr; }},
            {"memos: the mail account", "btnMailAccount", Qt::Key_Space,
             [&] { return qobject_cast<MailAccountViewController*>(f.top()) != nullptr; }},
            {"account: Esc closes it", nullptr, Qt::Key_Escape, [&] { return list() != nullptr; }},
            {"memos: Restore without a backup place says how", "btnRestore", Qt::Key_Return,
             [&] { return AlertView::visibleAlerts().size() == 1; }},
            {"restore: Enter opens the Backup… sheet", nullptr, Qt::Key_Return,
             [&] { return qobject_cast<CloudAccountViewController*>(f.top()) != nullptr; }},
            {"backup: Esc closes it", nullptr, Qt::Key_Escape, [&] { return list() != nullptr; }},
            {"memos: Esc goes back to recording", nullptr, Qt::Key_Escape,
             [&] { return f.top() == record; }},
        });
        // Trimming, undoing and exporting left the library with the same two memos: the take and
        // the long one.
        QCOMPARE(allMemos().size(), std::size_t(2));
    }
};

// Builds main, which creates the QApplication and runs each slot for every data row.
QTEST_MAIN(KeyboardWalkTest)
#include "KeyboardWalkTest.moc"
