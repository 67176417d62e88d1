// Export… in the memo list: the selected memo saved through the real file dialog, checked with
// ffprobe.
#include "LibraryFixture.h"

#include "Classes/CustomizeCell.h"
#include "TestSupport.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace tavrel;
using tavrel::testing::LibraryFixture;

namespace {

void selectRow(VoiceMemoListViewController* list, int index) {
    // Clicks the time label of the row in section 0; the tests rely on this click selecting the
    // memo.
    auto* cell = qobject_cast<CustomizeCell*>(list->tableView()->cellForRowAtIndexPath({0, index}));
    QTest::mouseClick(cell->lblTime, Qt::LeftButton);
}

// Answers the next shown dialog of type T as a person would: `answer` fills it in. Looked for at
// every pass of the event loop, so also from the export's progress updates.
template <class T> void whenShown(std::function<void(T*)> answer) {
    // Has no parent and deletes itself after its one match, so each call answers just the next
    // dialog of type T.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<T*>(widget);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            // Stopped before answer runs, because answer may start a nested event loop in which
            // the timer could fire again on the same dialog.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
            return;
        }
    });
    // A zero interval fires on every pass of the event loop, including the nested loops of modal
    // dialogs started after this call.
    timer->start(0);
}

void whenFileDialogShows(std::function<void(QFileDialog*)> answer) {
    whenShown<QFileDialog>(std::move(answer));
}

// Types `name` under `filter` and accepts; `suggested` gets what the dialog offered first.
void saveAs(const QString& filter, const QString& name, QString* suggested) {
    // The capture copies the pointer, so the caller's QString must stay alive until the dialog has
    // been answered.
    whenFileDialogShows([=](QFileDialog* dialog) {
        *suggested = dialog->selectedFiles().value(0);
        dialog->selectNameFilter(filter);
        // Found by its object name; Return then accepts the dialog with the typed name.
        QLineEdit* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

QStringList alertTexts() {
    QStringList out;
    for (AlertView* alert : AlertView::visibleAlerts())
        out << alert->title() + "|" + alert->message();
    return out;
}

void dismissAlerts() {
    while (!AlertView::visibleAlerts().isEmpty())
        AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
    // Runs deferred deletions now, so anything the dismissals queued with deleteLater is gone
    // before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class ExportTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
        // QFAIL in initTestCase stops the whole run, because every export check depends on
        // ffprobe.
        if (!audiotest::haveTool("ffprobe"))
            QFAIL("ffprobe is needed (scripts/deps test)");
    }

    void exportsTheSelectedMemo_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("codec");
        QTest::newRow("wav") << "WAV (*.wav)"
                             << "out.wav"
                             << "out.wav"
                             << "pcm_s16le";
        QTest::newRow("flac") << "FLAC (*.flac)"
                              << "out.flac"
                              << "out.flac"
                              << "flac";
        QTest::newRow("ogg") << "Ogg Vorbis (*.ogg)"
                             << "out.ogg"
                             << "out.ogg"
                             << "vorbis";
        // The typed name has no extension, so the chosen filter's extension is added.
        QTest::newRow("no extension: the filter's") << "FLAC (*.flac)"
                                                    << "out"
                                                    << "out.flac"
                                                    << "flac";
        // An extension in the typed name beats the chosen filter: WAV is written even with the Ogg
        // filter.
        QTest::newRow("the name's extension wins") << "Ogg Vorbis (*.ogg)"
                                                   << "out.wav"
                                                   << "out.wav"
                                                   << "pcm_s16le";
    }

    void exportsTheSelectedMemo() {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QFETCH(QString, codec);
        LibraryFixture f;
        // The suggestion goes to the Music folder when there is one.
        const QString home = f.homePath() + "/home";
        QVERIFY(QDir().mkpath(home + "/Music"));
        qputenv("HOME", home.toUtf8());
        f.fileMemo("None", 0.5, 22050);
        // Filed second, this memo is listed first, so row 1 is the half-second memo at 22050 Hz,
        // named memo1.
        f.fileMemo("None", 1.0, 44100);
        VoiceMemoListViewController* list = f.openList();
        selectRow(list, 1); // newest first: the half-second memo
        const QString target = f.homePath() + "/exports/" + typed;
        QVERIFY(QDir().mkpath(f.homePath() + "/exports"));
        QString suggested;
        saveAs(filter, target, &suggested);
        QTest::mouseClick(list->findChild<QPushButton*>("btnExport"), Qt::LeftButton);

        QCOMPARE(suggested, home + "/Music/memo1.wav");
        const QString folder = f.homePath() + "/exports";
        QCOMPARE(alertTexts(),
                 QStringList{"Export|The memo was saved as " + saved + " in " + folder + "."});
        dismissAlerts();
        const QString file = folder + "/" + saved;
        const audiotest::PeerView view = audiotest::ffprobe(file.toStdString());
        QVERIFY2(view.ok, qPrintable(file));
        QCOMPARE(QString::fromStdString(view.codec), codec);
        QCOMPARE(view.rate, 22050);
        QCOMPARE(view.channels, 1);
        // Vorbis's frame count is not checked. For the others, 0.5 s × 22050 Hz = 11025 frames,
        // the exact length of the selected memo.
        if (codec != "vorbis")
            QCOMPARE(view.frames, qint64(11025));
        // The export left exactly one file in the folder.
        QCOMPARE(QDir(f.homePath() + "/exports").entryList(QDir::Files), QStringList{saved});

        // The next export starts where this one went.
        whenFileDialogShows([&suggested](QFileDialog* dialog) {
            suggested = dialog->selectedFiles().value(0);
            // Rejecting the dialog writes nothing and shows no alert.
            dialog->reject();
        });
        list->actionExport();
        // The suggestion keeps the default file name but moves to the folder of the last export.
        QCOMPARE(suggested, folder + "/memo1.wav");
        QCOMPARE(alertTexts(), QStringList());
    }

    void suggestsTheHomeFolderWithoutMusic() {
        LibraryFixture f;
        const QString home = f.homePath() + "/home";
        QVERIFY(QDir().mkpath(home));
        qputenv("HOME", home.toUtf8());
        f.fileMemo("None", 0.2);
        VoiceMemoListViewController* list = f.openList();
        selectRow(list, 0);
        QString suggested;
        whenFileDialogShows([&suggested](QFileDialog* dialog) {
            suggested = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        list->actionExport();
        // With no Music folder, the suggestion falls back to the home folder itself.
        QCOMPARE(suggested, home + "/memo1.wav");
        QCOMPARE(QDir(home).entryList(QDir::Files), QStringList());
        QCOMPARE(alertTexts(), QStringList());
    }

    void cancelLeavesNothing() {
        LibraryFixture f;
        f.fileMemo("None", 3.0);
        VoiceMemoListViewController* list = f.openList();
        selectRow(list, 0);
        const QString folder = f.homePath() + "/exports";
        QVERIFY(QDir().mkpath(folder));
        QString suggested;
        saveAs("FLAC (*.flac)", folder + "/cancelled.flac", &suggested);
        bool pressed = false;
        // Cancel is clicked on the export's progress dialog, which whenShown also finds from
        // inside the progress updates.
        whenShown<QProgressDialog>([&pressed](QProgressDialog* progress) {
            QPushButton* cancel = progress->findChild<QPushButton*>();
            QVERIFY(cancel != nullptr);
            QCOMPARE(cancel->text(), QString("Cancel"));
            QTest::mouseClick(cancel, Qt::LeftButton);
            pressed = true;
        });
        list->actionExport();
        QVERIFY(pressed);
        // Hidden files are listed too, so a partly written or temporary file left by the cancelled
        // export would show up here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(alertTexts(), QStringList());
    }

    void playingAMemoMakesItTheSelectedOne() {
        LibraryFixture f;
        f.fileMemo("None", 0.5);
        f.fileMemo("None", 0.5);
        VoiceMemoListViewController* list = f.openList();
        QVERIFY(!list->findChild<QPushButton*>("btnExport")->isEnabled());
        auto* cell = qobject_cast<CustomizeCell*>(list->tableView()->cellForRowAtIndexPath({0, 1}));
        // Clicking the check button plays the memo, and playing also selects it and enables the
        // export and share buttons.
        cell->btnCheck->click(); // shown selected while it plays
        QVERIFY(list->findChild<QPushButton*>("btnExport")->isEnabled());
        QVERIFY(list->findChild<QPushButton*>("btnShare")->isEnabled());
        QCOMPARE(list->m_nSelectedItem(), 1);
        // Stops playback before the fixture is destroyed.
        list->stopAudio();
    }

    void failuresAndNoSelectionAreTold() {
        LibraryFixture f;
        const auto memo = f.fileMemo("None", 0.2);
        VoiceMemoListViewController* list = f.openList();
        // With nothing selected, the memo's actions are unavailable; a call still says why.
        for (const char* name : {"btnShare", "btnExport"})
            QVERIFY2(!list->findChild<QPushButton*>(name)->isEnabled(), name);
        // Called directly because the button is disabled; the call still explains itself with an
        // alert.
        list->actionExport();
        QCOMPARE(alertTexts(), QStringList{"Alert|There is no selected item."});
        dismissAlerts();

        // The memo's file went missing: the converter's one line, and nothing saved.
        selectRow(list, 0);
        for (const char* name : {"btnShare", "btnExport"})
            QVERIFY2(list->findChild<QPushButton*>(name)->isEnabled(), name);
        // The file is removed after selection, so the export fails at conversion and not at
        // selection.
        QVERIFY(QFile::remove(QString::fromStdString(memo->file())));
        const QString target = f.homePath() + "/lost.wav";
        QString suggested;
        saveAs("WAV (*.wav)", target, &suggested);
        list->actionExport();
        const QStringList texts = alertTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith("Notice|"), qPrintable(texts.first()));
        // The converter's message is cut to one line, and the next check makes sure it is not
        // empty.
        QVERIFY2(!texts.first().contains('\n'), qPrintable(texts.first()));
        QVERIFY(texts.first().size() > QString("Notice|").size());
        // The failed export leaves no file at the target.
        QVERIFY(!QFileInfo::exists(target));
        dismissAlerts();
    }
};

QTEST_MAIN(ExportTest)
#include "ExportTest.moc"
