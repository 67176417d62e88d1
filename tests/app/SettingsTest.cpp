/*
 * Qt Test suite that drives the voice-memo app's label-group screen, add-label screen and playback
 * settings screen the way a user would, then checks rows, alerts, stored defaults and the global
 * data manager. Most slots build a fresh LibraryFixture, open a screen through the helpers in the
 * anonymous namespace, act on it with clicks, keys or controller actions, and read the result back
 * from the rows or from gDataManager. The slots share process-wide state (gDataManager,
 * UserDefaults, AlertView's visible list, gMicrophoneFollowsSetting), so slots dismiss alerts and
 * reset flags before returning. Each _data slot feeds rows to the slot of the same name, which
 * reads them with QFETCH.
 */
#include "LibraryFixture.h"

#include "Classes/AddViewController.h"
#include "Classes/CustomizeCell.h"
#include "Classes/SettingCustomizeCell.h"
#include "Classes/SettingViewController.h"
#include "Classes/TimeSettingViewController.h"
#include "Classes/VoiceMemoListViewController.h"
#include "DataManage/RecordLists.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/CaptureDevices.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace tavrel;
using tavrel::testing::LibraryFixture;

namespace {

// Taps the group button on the memo list and returns the screen now on top; qobject_cast yields
// null if that screen is not a SettingViewController.
SettingViewController* openGroups(LibraryFixture& f) {
    f.openList()->actionbtnGroup();
    return qobject_cast<SettingViewController*>(f.top());
}

// Rows live in section 0; the cast yields null if the cell at that index is not a
// SettingCustomizeCell.
SettingCustomizeCell* labelRow(SettingViewController* s, int index) {
    return qobject_cast<SettingCustomizeCell*>(s->tableView()->cellForRowAtIndexPath({0, index}));
}

// "label*" for a checked label, as the rows show them.
QStringList shownLabels(SettingViewController* s) {
    QStringList out;
    // Walks every row of section 0 in order, so the result also checks ordering: a checked "None"
    // above an unchecked "Work" gives {"None*", "Work"}.
    for (int i = 0; i < s->tableView()->numberOfRowsInSection(0); ++i) {
        SettingCustomizeCell* cell = labelRow(s, i);
        out << cell->textLabel()->text() +
                   (cell->imageView()->imageName() == "btn_check.png" ? "*" : "");
    }
    return out;
}

// Writes the label straight through the data manager, bypassing the add screen; call it before
// openGroups so the table loads the new row.
void addLabel(const std::string& name) {
    LabelInfo info;
    info.setLabel(name);
    gDataManager->addLabelInfo(&info);
}

// Same pattern as openGroups, reached through the list's time-setting action instead.
TimeSettingViewController* openPlaybackSettings(LibraryFixture& f) {
    f.openList()->actionTimeSetting();
    return qobject_cast<TimeSettingViewController*>(f.top());
}

// Re-reads the visible list on each pass because dismissing an alert removes it; button 0 is the
// only button the alerts in these tests carry.
void dismissAlerts() {
    while (!AlertView::visibleAlerts().isEmpty())
        AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
    // Delivers pending deferred deletes so widgets queued with deleteLater are gone before the
    // next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Everything written to stderr while `body` runs.
QString captureStderr(const std::function<void()>& body) {
    // Flushes first so text already buffered for stderr is not caught in the capture.
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    // Saves the real stderr descriptor, then points descriptor 2 at the temp file so output
    // written through it by any code lands there.
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    body();
    // Flushes again so text buffered by stdio during body reaches the file before descriptor 2 is
    // restored.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Reads the file back from the start in 4096-byte chunks until fread returns 0.
    std::rewind(capture);
    QByteArray text;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, capture))
        text.append(chunk, static_cast<int>(n));
    std::fclose(capture);
    return QString::fromUtf8(text);
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before all slots: resources come from the build tree and the screens are
    // registered for the storyboard.
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    // With every stored label deleted, the screen still shows a single "None" row, checked, whose
    // cell info carries index 1.
    void emptyLabelTableGetsACheckedNone() {
        LibraryFixture f;
        gDataManager->sqlExecute("DELETE FROM labelInfo");
        SettingViewController* s = openGroups(f);
        QCOMPARE(shownLabels(s), QStringList({"None*"}));
        QCOMPARE(s->cellInfoList.at(0)->index(), 1);
    }

    // In edit mode the delete control and its confirmation on row 0 do not delete; they raise
    // exactly one "Notice" alert, and both rows survive.
    void firstRowRefusesDeletion() {
        LibraryFixture f;
        addLabel("Work");
        SettingViewController* s = openGroups(f);
        QTest::mouseClick(s->btnEdit(), Qt::LeftButton);
        QCOMPARE(s->btnEdit()->text(), QString("Done"));
        SettingCustomizeCell* first = labelRow(s, 0);
        QTest::mouseClick(first->findChild<QToolButton*>("deleteControl"), Qt::LeftButton);
        QTest::mouseClick(first->findChild<QPushButton*>("deleteConfirmationButton"),
                          Qt::LeftButton);
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView* alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->title(), QString("Notice"));
        QCOMPARE(alert->message(), QString("This is Default Label"));
        QCOMPARE(alert->buttonTitleAtIndex(0), QString("Ok"));
        dismissAlerts();
        QCOMPARE(shownLabels(s), QStringList({"None*", "Work"}));
    }

    // Selecting a row pops back to the list, so the group screen is reopened; replaceLabel then
    // marks "Work" as checked before it is deleted.
    void deletingTheCheckedLabelLeavesNoneCheckedAndMemosStillGroup() {
        LibraryFixture f;
        addLabel("Work");
        f.fileMemo("Work", 0.2);
        f.fileMemo("None", 0.2);
        SettingViewController* s = openGroups(f);
        s->didSelectRowAtIndexPath(s->tableView(), {0, 1}); // pick "Work": back to the list
        s = openGroups(f);
        gDataManager->replaceLabel("Work");
        s->actionSettingEdit();
        s->commitEditingStyle(s->tableView(), TableViewCell::EditingStyle::Delete, {0, 1});
        // After the delete only "None" remains, unchecked, and no label is reported as checked.
        QCOMPARE(shownLabels(s), QStringList({"None"}));
        QVERIFY(!gDataManager->getCheckedLabel());
        MemoCellList work;
        // The memo filed under "Work" keeps that label text although its row is gone.
        RecordLists::fillMemoList(work, "SELECT * FROM memoList WHERE memoLabel = ?", {"Work"});
        QCOMPARE(work.size(), std::size_t(1));
    }

    // Columns: the row tapped, the number of memos the list should then hold, and the label
    // expected to be checked.
    void pickingAGroup_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("memos");
        QTest::addColumn<QString>("checked");
        QTest::newRow("user label lists its memos") << 1 << 1 << "Work";
        QTest::newRow("None lists every memo") << 0 << 3 << "None";
    }

    // Three memos are filed but only "Work" has a row; picking "None" lists all 3, including the
    // memo under "Home", while picking "Work" lists just 1.
    void pickingAGroup() {
        QFETCH(int, row);
        QFETCH(int, memos);
        QFETCH(QString, checked);
        LibraryFixture f;
        addLabel("Work");
        f.fileMemo("Work", 0.2);
        f.fileMemo("None", 0.2);
        f.fileMemo("Home", 0.2);
        SettingViewController* s = openGroups(f);
        QCOMPARE(shownLabels(s), QStringList({"None*", "Work"}));
        QTest::mouseClick(labelRow(s, row)->textLabel(), Qt::LeftButton);
        auto* list = qobject_cast<VoiceMemoListViewController*>(f.top());
        QVERIFY(list != nullptr);
        QCOMPARE(int(list->cellInfoList().size()), memos);
        // value_or("") lets an unset checked label compare as an empty string.
        QCOMPARE(QString::fromStdString(gDataManager->getCheckedLabel().value_or("")), checked);
    }

    // Two labels with one name stay two rows, and the check mark follows the LabelInfo at row 2
    // rather than the name, so only the third row gets "*".
    void twoLabelsOfOneNameAreTwoRows() {
        LibraryFixture f;
        addLabel("Work");
        addLabel("Work");
        f.fileMemo("Work", 0.2);
        SettingViewController* s = openGroups(f);
        QCOMPARE(shownLabels(s), QStringList({"None*", "Work", "Work"}));
        // Selecting closes the screen, so it is opened again before checking the label.
        s->didSelectRowAtIndexPath(s->tableView(), {0, 2});
        s = openGroups(f);
        gDataManager->replaceLabelInfo(*s->cellInfoList.at(2));
        s->tableView()->reloadData();
        QCOMPARE(shownLabels(s), QStringList({"None", "Work", "Work*"}));
    }

    // Blanks, quotes and the name "None" are all kept verbatim: no trimming, escaping or merging
    // with the built-in row.
    void addScreenSavesTheTextAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("blanks") << "   ";
        QTest::newRow("quote") << "Bob's \"ideas\"";
        QTest::newRow("same as None") << "None";
    }

    void addScreenSavesTheTextAsTyped() {
        QFETCH(QString, typed);
        LibraryFixture f;
        SettingViewController* s = openGroups(f);
        s->actionSettingAdd();
        auto* add = qobject_cast<AddViewController*>(f.top());
        QVERIFY(add != nullptr);
        QTest::keyClicks(add->textField(), typed);
        add->actionSave();
        QCOMPARE(f.top(), s);
        // Saving pops back to the group screen, and the new row follows "None", which stays
        // checked.
        QCOMPARE(shownLabels(s), QStringList({"None*", typed}));
    }

    // The add screen opens ready to type, and Enter saves.
    void addScreenTakesTheKeyboardAndSavesOnEnter() {
        LibraryFixture f;
        SettingViewController* s = openGroups(f);
        s->actionSettingAdd();
        auto* add = qobject_cast<AddViewController*>(f.top());
        QVERIFY(add != nullptr);
        // QTRY_COMPARE polls because focus can arrive only after the event loop runs.
        QTRY_COMPARE(add->window()->focusWidget(), add->textField());
        QTest::keyClicks(add->textField(), "Trips");
        QTest::keyClick(add->textField(), Qt::Key_Return);
        QCOMPARE(f.top(), s);
        QCOMPARE(shownLabels(s), QStringList({"None*", "Trips"}));
    }

    // The shared helper supplies the "typed" column used below.
    void labelsShowAsTyped_data() { testing::addTypedMarkupRows(); }

    // Markup in a label is text, never rendered: not in the row, not in an alert naming it.
    void labelsShowAsTyped() {
        QFETCH(QString, typed);
        LibraryFixture f;
        addLabel(typed.toStdString());
        // Row 1 is the added label; row 0 is always "None".
        QLabel* shown = labelRow(openGroups(f), 1)->textLabel();
        QCOMPARE(shown->textFormat(), Qt::PlainText);
        QCOMPARE(shown->text(), typed);

        // The alert is built directly with the typed text in both title and message; the loop
        // checks its named title and message labels.
        auto* alert = new AlertView(typed, "Label " + typed, nullptr, "Ok");
        alert->show();
        for (const char* name : {"alertTitle", "alertMessage"})
            QCOMPARE(alert->findChild<QLabel*>(name)->textFormat(), Qt::PlainText);
        dismissAlerts();
    }

    // Saving with an empty field keeps the add screen on top and raises one "Empty Label" alert;
    // closing afterwards discards the typed "Draft".
    void emptyNameAlertsAndClosingAddsNothing() {
        LibraryFixture f;
        SettingViewController* s = openGroups(f);
        s->actionSettingAdd();
        auto* add = qobject_cast<AddViewController*>(f.top());
        add->actionSave();
        QCOMPARE(f.top(), add);
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        QCOMPARE(AlertView::visibleAlerts().first()->message(), QString("Empty Label"));
        dismissAlerts();
        add->textField()->setText("Draft");
        add->actionClose();
        QCOMPARE(f.top(), s);
        QCOMPARE(shownLabels(s), QStringList({"None*"}));
    }

    // The repeat button toggles between no image and "group_check.png", and two taps leave the
    // stored value off.
    void repeatSurvivesARestartAndTakesEffectAtTheMemosEnd() {
        LibraryFixture f;
        f.fileMemo("None", 1.0);
        f.fileMemo("None", 1.0);
        VoiceMemoListViewController* list = f.openList();
        list->actionTimeSetting();
        auto* repeat = qobject_cast<TimeSettingViewController*>(f.top());
        QCOMPARE(repeat->btnRepeat()->imageName(), QString());
        QTest::mouseClick(repeat->btnRepeat(), Qt::LeftButton);
        QCOMPARE(repeat->btnRepeat()->imageName(), QString("group_check.png"));
        QTest::mouseClick(repeat->btnRepeat(), Qt::LeftButton);
        QCOMPARE(repeat->btnRepeat()->imageName(), QString());
        QVERIFY(!TimeSettingViewController::getRepeat());
        repeat->actionTimeSettingBack();

        // Play row 1, then switch repeat on while it plays: the run goes on to row 2.
        auto rowCell = [&](int i) {
            return qobject_cast<CustomizeCell*>(list->tableView()->cellForRowAtIndexPath({0, i}));
        };
        QTest::mouseClick(rowCell(0)->btnCheck, Qt::LeftButton);
        f.run(0.3);
        // The value is set through a temporary controller, so playback must read it from shared
        // storage rather than from the open screen.
        TimeSettingViewController().setRepeat(true);
        f.run(1.0);
        QCOMPARE(rowCell(1)->btnCheck->imageName(), QString("stop.png"));

        // A restart reads the stored value back.
        UserDefaults::standardUserDefaults().reload();
        QVERIFY(TimeSettingViewController::getRepeat());
        // Playback is stopped before the settings screen is reopened to check the button image.
        list->stopAudio();
        list->actionTimeSetting();
        QCOMPARE(qobject_cast<TimeSettingViewController*>(f.top())->btnRepeat()->imageName(),
                 QString("group_check.png"));
    }

    // Each row names a device profile whose screen layout is checked.
    void microphoneRowInEveryLayout_data() {
        QTest::addColumn<QString>("device");
        QTest::newRow("phone") << "phone";
        QTest::newRow("phone-568h") << "phone-568h";
        QTest::newRow("tablet") << "tablet";
    }

    void microphoneRowInEveryLayout() {
        QFETCH(QString, device);
        // The named profile is dereferenced, so each name in the data must exist.
        LibraryFixture f(*DeviceProfile::named(device.toStdString()));
        TimeSettingViewController* settings = openPlaybackSettings(f);
        QVERIFY(settings != nullptr);
        auto* label = settings->findChild<QLabel*>("lblMicrophone");
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), QString("Microphone"));
        QComboBox* box = settings->cmbMicrophone();
        QVERIFY(box != nullptr);
        QVERIFY(box->isVisible());
        // The combo box must sit fully inside the screen and clear of the repeat button.
        QVERIFY(!box->geometry().intersects(settings->btnRepeat()->geometry()));
        QVERIFY(settings->rect().contains(box->geometry()));
        const std::vector<CaptureDevice> devices = CaptureDevices::list();
        // One entry per listed capture device, "default" first, with texts matching the device
        // descriptions in order; index 0 is shown while nothing is stored.
        QCOMPARE(box->count(), static_cast<int>(devices.size()));
        QCOMPARE(box->itemData(0).toString(), QString("default"));
        QCOMPARE(box->currentIndex(), 0); // nothing chosen yet
        for (int i = 0; i < box->count(); ++i)
            QCOMPARE(box->itemText(i), QString::fromStdString(devices[i].description));
    }

    // Skipped when "default" is the only device. End selects the last entry, and that choice alone
    // is stored: it is still there after the defaults are reloaded.
    void choosingAMicrophoneIsKept() {
        LibraryFixture f;
        TimeSettingViewController* settings = openPlaybackSettings(f);
        QComboBox* box = settings->cmbMicrophone();
        if (box->count() < 2)
            QSKIP("this machine lists no capture device besides \"default\"");
        box->setFocus();
        QTest::keyClick(box, Qt::Key_End);
        const QString chosen = box->itemData(box->count() - 1).toString();
        QCOMPARE(box->currentData().toString(), chosen);
        UserDefaults::standardUserDefaults().reload();
        QCOMPARE(UserDefaults::standardUserDefaults().stringForKey(CaptureDevices::kSettingKey),
                 chosen);
        QCOMPARE(TimeSettingViewController::getMicrophone(), chosen.toStdString());
        settings->actionTimeSettingBack();

        // Shown again as the current choice; back to the default with the keyboard.
        settings = openPlaybackSettings(f);
        box = settings->cmbMicrophone();
        QCOMPARE(box->currentData().toString(), chosen);
        box->setFocus();
        // Home returns the box to its first entry, and the stored choice becomes "default" again.
        QTest::keyClick(box, Qt::Key_Home);
        QCOMPARE(TimeSettingViewController::getMicrophone(), std::string("default"));
    }

    // A stored device missing from the list gets one extra entry marked "(not connected)" and is
    // selected, so the count is the device count plus 1 while "default" stays first.
    void aStoredMicrophoneThatIsGoneIsShownAsNotConnected() {
        LibraryFixture f;
        // setObject takes the value first and the key second.
        UserDefaults::standardUserDefaults().setObject("tavrel_absent_microphone",
                                                       CaptureDevices::kSettingKey);
        TimeSettingViewController* settings = openPlaybackSettings(f);
        QComboBox* box = settings->cmbMicrophone();
        QCOMPARE(box->currentText(), QString("tavrel_absent_microphone (not connected)"));
        QCOMPARE(box->currentData().toString(), QString("tavrel_absent_microphone"));
        QCOMPARE(box->count(), static_cast<int>(CaptureDevices::list().size()) + 1);
        QCOMPARE(box->itemData(0).toString(), QString("default"));
        // The stored choice stays until the user makes another.
        QCOMPARE(TimeSettingViewController::getMicrophone(),
                 std::string("tavrel_absent_microphone"));
    }

    // The record screen has let go of its input by the time the settings screen shows (the memo
    // list covers it): a new choice is what the ALSA backend opens next, unless --audio or
    // TAVREL_AUDIO chose the backend.
    void aNewChoiceSwitchesTheAlsaInput_data() {
        QTest::addColumn<bool>("follows");
        QTest::newRow("the setting chooses") << true;
        QTest::newRow("--audio chose") << false;
    }

    // TestHome sets up a separate home, and reload picks up its defaults; the screen is built from
    // the storyboard without a LibraryFixture.
    void aNewChoiceSwitchesTheAlsaInput() {
        QFETCH(bool, follows);
        tavrel::testing::TestHome home;
        UserDefaults::standardUserDefaults().reload();
        AudioBackend::installAlsa({"default", "null", 0, 0});
        // The flag is process-wide, so it is reset to false before the skip and before the checks;
        // a skip or a failed check returns from the slot.
        gMicrophoneFollowsSetting = follows;
        ApplicationWindow window;
        window.setRootViewController(Storyboard::storyboardWithName("MainStoryboard_568h")
                                         ->instantiateViewControllerWithIdentifier("TimeSetting"));
        window.show();
        auto* settings = qobject_cast<TimeSettingViewController*>(window.topViewController());
        QVERIFY(settings != nullptr);
        QComboBox* box = settings->cmbMicrophone();
        if (box->count() < 2) {
            gMicrophoneFollowsSetting = false;
            QSKIP("this machine lists no capture device besides \"default\"");
        }
        box->setFocus();
        QTest::keyClick(box, Qt::Key_End);
        gMicrophoneFollowsSetting = false;
        const std::string chosen = box->currentData().toString().toStdString();
        QCOMPARE(TimeSettingViewController::getMicrophone(), chosen);
        // Only when the setting decides does the backend's capture device become the new choice;
        // otherwise it stays "default".
        QCOMPARE(AudioBackend::captureDevice(), follows ? chosen : std::string("default"));
    }

    // ALSA's plug-ins join the list only when asked for; their long names are cut to the window
    // rather than the list spilling out of it, and Esc closes the open list before the screen.
    void allDevicesListFitsThePhoneAndEscClosesItFirst() {
        // The phone profile gives the 320-wide window checked below.
        LibraryFixture f(DeviceProfile::phone());
        TimeSettingViewController* settings = openPlaybackSettings(f);
        QComboBox* box = settings->cmbMicrophone();
        QCheckBox* all = settings->chkAllDevices();
        QVERIFY(all != nullptr && !all->isChecked());
        QCOMPARE(all->accessibleName(), QString("Show all ALSA devices"));
        // The device count without plug-ins, kept to compare with the full list.
        const int microphones = box->count();
        QCOMPARE(microphones, static_cast<int>(CaptureDevices::list().size()));

        // Tab reaches the choice and Space takes it.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        // Tab from the combo box must land on the checkbox, and Space must check it.
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), all);
        QTest::keyClick(all, Qt::Key_Space);
        QVERIFY(all->isChecked());
        // Checking the box switches the list to CaptureDevices::list(true), which here is longer
        // and still starts with "default".
        QCOMPARE(box->count(), static_cast<int>(CaptureDevices::list(true).size()));
        QVERIFY(box->count() > microphones); // ALSA's packages ship plug-ins (libasound2-plugins)
        QCOMPARE(box->itemData(0).toString(), QString("default"));

        box->showPopup();
        QWidget* popup = box->view()->window();
        QTRY_VERIFY(popup->isVisible());
        // Both rectangles are in global coordinates: the window's origin is mapped, and the popup
        // is a top-level window.
        const QRect window(f.window->mapToGlobal(QPoint(0, 0)), f.window->size());
        QCOMPARE(window.width(), 320);
        QVERIFY2(window.contains(popup->geometry()), qPrintable(QString("list at %1,%2 %3x%4")
                                                                    .arg(popup->x())
                                                                    .arg(popup->y())
                                                                    .arg(popup->width())
                                                                    .arg(popup->height())));
        // Esc on the open list closes only the popup; the settings screen stays on top.
        QTest::keyClick(box->view(), Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(f.top(), settings);
        // A plug-in chosen is kept, recorded from, and shown among all devices next time.
        QTest::keyClick(box, Qt::Key_End);
        const QString chosen = box->currentData().toString();
        QVERIFY(!chosen.isEmpty() && chosen != "default");
        // The stored choice resolves back to the chosen device name.
        QCOMPARE(CaptureDevices::resolve(TimeSettingViewController::getMicrophone(), nullptr),
                 chosen.toStdString());
        // With no list open, a second Esc leaves the settings screen.
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(f.top() != settings);
        settings = openPlaybackSettings(f);
        // On reopening, the all-devices box is still checked and the chosen plug-in is still shown
        // as selected.
        QVERIFY(settings->chkAllDevices()->isChecked());
        QCOMPARE(settings->cmbMicrophone()->currentData().toString(), chosen);
    }

    // Opening the group screen and reloading its table must write the marker to stderr at least
    // twice; the whole log becomes the failure message.
    void rowCountRequestsAreLogged() {
        LibraryFixture f;
        addLabel("Work");
        QString log;
        log = captureStderr([&] {
            SettingViewController* s = openGroups(f);
            s->tableView()->reloadData();
        });
        QVERIFY2(log.count("===2====") >= 2, qPrintable(log));
    }
};

// QTEST_MAIN supplies main(), which runs every slot of SettingsTest; the moc include is needed
// because this Q_OBJECT class is defined in the .cpp.
QTEST_MAIN(SettingsTest)
#include "SettingsTest.moc"
