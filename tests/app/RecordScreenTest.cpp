/*
 * These tests check how the record screen files a take. A take written as recordedFile.caf in the
 * temporary folder is moved by actionMemoList into the documents folder, under a name made of
 * label, date and time, and a row is added to memoList. Each test gets a fresh AppEnvironment and
 * a screen built from the storyboard in init. Its clock is fixed to one second so every filed name
 * is known in advance, and cleanup removes the screen before the environment. The cases cover
 * labels that would make unsafe names, two takes in the same second, and a second filing with no
 * take. They also cover filing that cannot complete, which leaves the take set aside with an
 * alert, the label line's text, and the hidden ad banners.
 */
#include "AppEnvironment.h"
#include "StderrCapture.h"

#include "Classes/AppGlobals.h"
#include "Classes/RecordViewController.h"
#include "Classes/Screens.h"

#include "DataManage/GameUtils.h"
#include "DataManage/RecordLists.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Storyboard.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrel;

namespace {

// The path the screen files from; after a successful filing the tests expect nothing left there.
QString takePath() {
    return QString::fromStdString(Folders::temporaryDirectory()) + "recordedFile.caf";
}

// The temporary folder is created first because a fresh environment may not have it. The QFile
// closes when it goes out of scope, so the bytes are on disk before the screen moves the file.
void writeTake(const QByteArray& bytes = "take") {
    QDir().mkpath(QString::fromStdString(Folders::temporaryDirectory()));
    QFile file(takePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Sorted newest first by id, so element 0 is always the latest filing.
MemoCellList memos() {
    MemoCellList list;
    RecordLists::fillMemoList(list, "SELECT * FROM memoList ORDER BY id DESC");
    return list;
}

} // namespace

class RecordScreenTest : public QObject {
    Q_OBJECT
  private:
    // Created in init and reset in cleanup, in the reverse order of creation.
    std::unique_ptr<tavrel::testing::AppEnvironment> env_;
    std::unique_ptr<RecordViewController> screen_;

    // A take that cannot be filed is kept where the next take cannot erase it, and offered.
    void takeIsSetAsideAndTheUserTold() {
        // The set-aside copy is named unfinished-1.caf in the same temporary folder. The check
        // expects the take gone from takePath, exactly one alert, and the kept path named in its
        // message. Dismissing the alert leaves none open for the next test.
        const QString aside =
            QString::fromStdString(Folders::temporaryDirectory()) + "unfinished-1.caf";
        QVERIFY(!QFile::exists(takePath()));
        QVERIFY(QFile::exists(aside));
        QCOMPARE(AlertView::visibleAlerts().size(), qsizetype(1));
        const QString message = AlertView::visibleAlerts().front()->message();
        QVERIFY2(message.contains("It is kept as " + aside), qPrintable(message));
        AlertView::visibleAlerts().front()->dismissWithClickedButtonIndex(0);
    }

  private slots:
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    void init() {
        env_ = std::make_unique<tavrel::testing::AppEnvironment>();
        screen_.reset(qobject_cast<RecordViewController*>(
            Storyboard::storyboardWithName("MainStoryboard_568h")
                ->instantiateInitialViewController()));
        // Loading the view first makes the outlets exist. The fixed clock gives every filed name
        // the same date-and-time tail.
        screen_->view();
        screen_->clock = [] { return QDateTime(QDate(2013, 5, 5), QTime(23, 59, 59)); };
    }

    void cleanup() {
        screen_.reset();
        env_.reset();
    }

    void filingMovesTheTakeUnderTheCheckedLabel() {
        writeTake("abc");
        // gCurrentLabel is set to Work, yet the file and memo come out as None and the global ends
        // as None. The label comes from the checked label, and filing overwrites the global.
        gCurrentLabel = "Work";
        screen_->actionMemoList();
        const QString expected =
            QString::fromStdString(Folders::documentsDirectory()) + "/None-2013_05_05-23:59:59.caf";
        QVERIFY(QFile::exists(expected));
        QVERIFY(!QFile::exists(takePath()));
        const MemoCellList list = memos();
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(list[0]->date(), std::string("2013_05_05"));
        QCOMPARE(list[0]->time(), std::string("23:59:59"));
        QCOMPARE(list[0]->memoLabel(), std::string("None"));
        // A three-byte take holds no audio, so its length is recorded as 0.
        QCOMPARE(list[0]->length(), std::string("0"));
        QCOMPARE(QString::fromStdString(list[0]->file()), expected);
        QCOMPARE(gCurrentLabel.value_or("<none>"), std::string("None"));
    }

    void fileNameLabelCannotLeaveTheDocumentsFolder_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("fileName");
        // The tail is 24 characters, so the 10000-character label is cut to 231 and the whole name
        // is 255. Slashes become underscores, and so do the leading dots, so "../../etc/x" becomes
        // "___.._etc_x" and the name cannot begin with a dot. Quotes are kept, and NUL and newline
        // each become one underscore.
        const QString tail = "-2013_05_05-23:59:59.caf";
        QTest::newRow("slash") << "../../etc/x"
                               << "___.._etc_x" + tail;
        QTest::newRow("quote") << "Bob's"
                               << "Bob's" + tail;
        QTest::newRow("nul") << QString::fromUtf8("A\0B", 3) << "A_B" + tail;
        QTest::newRow("newline") << "A\nB"
                                 << "A_B" + tail;
        // A whole name stays within the 255 bytes a file name may have.
        QTest::newRow("10000 characters") << QString(10000, 'a') << QString(231, 'a') + tail;
    }

    void fileNameLabelCannotLeaveTheDocumentsFolder() {
        QFETCH(QString, label);
        QFETCH(QString, fileName);
        gDataManager->removeLabelInfo(LabelInfo()); // no-op on id 0; keeps the seed row
        LabelInfo info;
        info.setLabel(label.toStdString());
        gDataManager->addLabelInfo(&info);
        // The new label is added and then made the one filing uses, so the file name is built from
        // it.
        gDataManager->replaceLabelInfo(info);
        writeTake();
        screen_->actionMemoList();
        const QString docs = QString::fromStdString(Folders::documentsDirectory());
        QVERIFY2(QFile::exists(docs + "/" + fileName), qPrintable(docs + "/" + fileName));
        // Counting hidden files too shows that nothing else, such as a dot-file, landed in the
        // folder.
        QCOMPARE(QDir(docs).entryList({"*.caf"}, QDir::Files | QDir::Hidden).size(), 1);
        QVERIFY(!QFile::exists(takePath()));
        const MemoCellList list = memos();
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(list[0]->file()), docs + "/" + fileName);
    }

    void theScreenNamesTheLabelOfTheNextTake() {
        const struct {
            const char* checked; // nullptr: none checked
            const char* shown;
        } cases[] = {
            {"None", "New takes are labelled None"},
            {"<b>Talks</b>", "New takes are labelled <b>Talks</b>"},
            {nullptr, "No label is checked for new takes"},
        };
        // The cases run in order on one screen. Each one adds and checks its label, except the
        // last, which unchecks every label. viewWillAppear rebuilds the line each time.
        for (const auto& c : cases) {
            if (c.checked != nullptr) {
                LabelInfo info;
                info.setLabel(c.checked);
                gDataManager->addLabelInfo(&info);
                gDataManager->replaceLabel(c.checked);
            } else {
                gDataManager->sqlExecute("UPDATE labelInfo SET checked = 0");
            }
            screen_->viewWillAppear(false);
            QVERIFY(screen_->nextLabelLine() != nullptr);
            QCOMPARE(screen_->nextLabelLine()->text(), QString(c.shown));
            // The text format is plain, so markup in a label name is shown as typed rather than
            // rendered as bold.
            QCOMPARE(screen_->nextLabelLine()->textFormat(), Qt::PlainText);
        }
    }

    void noCheckedLabelNamesTheFileNull() {
        gDataManager->sqlExecute("UPDATE labelInfo SET checked = 0");
        writeTake();
        screen_->actionMemoList();
        // With no checked label, the file name begins with "(null)" while the memo row still
        // records the label None.
        QVERIFY(QFile::exists(QString::fromStdString(Folders::documentsDirectory()) +
                              "/(null)-2013_05_05-23:59:59.caf"));
        QCOMPARE(memos().at(0)->memoLabel(), std::string("None"));
    }

    void filingTwiceWithoutATakeFilesOnce() {
        writeTake();
        screen_->actionMemoList();
        // The clock moves on, so a second filing would get a name of its own. A count of 1
        // therefore shows that nothing was filed, not that two names collided.
        screen_->clock = [] { return QDateTime(QDate(2013, 5, 6), QTime(8, 0, 0)); };
        screen_->actionMemoList();
        QCOMPARE(memos().size(), std::size_t(1));
    }

    void sameSecondTakesAreBothFiled() {
        writeTake("first");
        screen_->actionMemoList();
        writeTake("second");
        StderrCapture log;
        // The second take gets the same name, so it is filed with a -2 suffix and the choice is
        // logged to stderr.
        screen_->actionMemoList();
        const std::string logged = log.text();
        QVERIFY2(logged.find("File name taken: None-2013_05_05-23:59:59.caf, filing as "
                             "None-2013_05_05-23:59:59-2.caf") != std::string::npos,
                 logged.c_str());
        QVERIFY(!QFile::exists(takePath()));
        const QString docs = QString::fromStdString(Folders::documentsDirectory());
        const MemoCellList list = memos();
        QCOMPARE(list.size(), std::size_t(2));
        // Listed newest first: the -2 file holds "second" and the plain name holds "first".
        // Reading both back shows that neither overwrote the other.
        const std::pair<QString, QByteArray> filed[] = {
            {docs + "/None-2013_05_05-23:59:59-2.caf", "second"},
            {docs + "/None-2013_05_05-23:59:59.caf", "first"}};
        for (std::size_t i = 0; i < list.size(); ++i) {
            QCOMPARE(QString::fromStdString(list[i]->file()), filed[i].first);
            QFile file(filed[i].first);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), filed[i].second);
        }
    }

    void unwritableDocumentsFilesNothing() {
        writeTake();
        const QString docs = QString::fromStdString(Folders::documentsDirectory());
        // With read and execute only, the owner cannot create files in documents. A user that
        // bypasses folder permissions would still find it writable, so the test is skipped then.
        QFile::setPermissions(docs, QFile::ReadOwner | QFile::ExeOwner);
        if (QFileInfo(docs).isWritable())
            QSKIP("running as a user that ignores folder permissions");
        screen_->actionMemoList();
        // Write permission is restored before any check, so the folder can be removed even if a
        // check below fails.
        QFile::setPermissions(docs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(memos().empty());
        takeIsSetAsideAndTheUserTold();
    }

    void takeOnAnotherFileSystemIsNeverCopied() {
        // A temporary folder on another file system would make the move a copy, which would lose
        // the end of a take still being written: the move must fail and keep the take instead.
        QTemporaryDir elsewhere(QDir::tempPath() == "/dev/shm" ? "/tmp/x"
                                                               : "/dev/shm/tavrel-XXXXXX");
        // Skipped when the folder could not be made, or when it sits on the same device as the
        // home folder, since a move between them would then not cross file systems.
        if (!elsewhere.isValid() ||
            QStorageInfo(elsewhere.path()).device() == QStorageInfo(env_->homePath()).device())
            QSKIP("no second file system to test with");
        const QString tmp = QString::fromStdString(Folders::temporaryDirectory());
        QDir(tmp).removeRecursively();
        // The temporary folder is replaced by a link to the folder on the other file system.
        // chopped(1) drops the trailing separator that temporaryDirectory ends with; takePath
        // appends the file name without adding one.
        QVERIFY(QFile::link(elsewhere.path(), tmp.chopped(1)));
        writeTake();
        screen_->actionMemoList();
        QVERIFY(memos().empty());
        takeIsSetAsideAndTheUserTold();
    }

    void bannersWithoutAnAdStayHidden_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QRect>("frame");
        // Each frame sits on the bottom edge: 518 + 50 = 568 on the phone and 934 + 90 = 1024 on
        // the tablet.
        QTest::newRow("phone") << "phone-568h" << QRect(0, 518, 320, 50);
        QTest::newRow("tablet") << "tablet" << QRect(0, 934, 768, 90);
    }

    void bannersWithoutAnAdStayHidden() {
        QFETCH(QString, device);
        QFETCH(QRect, frame);
        // The device profile is set before the storyboard is built so that the layout follows it;
        // the tablet uses its own storyboard.
        DeviceProfile::setCurrent(*DeviceProfile::named(device.toStdString()));
        const QString board = device == "tablet" ? "MainStoryboard_iPad" : "MainStoryboard_568h";
        std::unique_ptr<RecordViewController> screen(qobject_cast<RecordViewController*>(
            Storyboard::storyboardWithName(board)->instantiateInitialViewController()));
        screen->view();
        QCOMPARE(screen->bannerView()->geometry(), frame);
        QCOMPARE(screen->bannerView()->adUnitID, QString("tavrel-house-ads"));
        QCOMPARE(screen->bannerView()->rootViewController.data(), screen.get());
        QVERIFY(!screen->bannerView()->hasAd());
        QVERIFY(screen->bannerView()->isHidden());
        QTest::qWait(50); // the banner's answer arrives from the event loop
        QVERIFY(!screen->adView()->isBannerLoaded());
        QVERIFY(screen->adView()->isHidden());
    }
};

QTEST_MAIN(RecordScreenTest)
#include "RecordScreenTest.moc"
