// The Trim… sheet on a real memo: handles moved by keys and the mouse, the trimmed file holding
// exactly the frames between them, Undo, the selection played through the virtual device, and
// the memos it must refuse.
#include "LibraryFixture.h"

#include "Classes/CustomizeCell.h"
#include "Classes/TrimHandle.h"
#include "Classes/TrimRangeView.h"
#include "Classes/TrimViewController.h"
#include "DataManage/MemoFileClaims.h"
#include "edit/MemoFile.h"
#include "platform/files/Trash.h"
#include "platform/ui/Button.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <fstream>
#include <functional>

using namespace tavrel;
using tavrel::testing::LibraryFixture;

namespace {

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<SInt16> framesOf(const std::string& path, std::int64_t first, std::int64_t count) {
    const Outcome<MemoFile> file = MemoFile::open(path);
    std::vector<SInt16> out(static_cast<std::size_t>(count));
    if (!file || !file->readFrames(first, out.size(), out.data()))
        out.clear();
    return out;
}

bool until(LibraryFixture& f, const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        f.loop.runPending();
        QTest::qWait(5);
    }
    return done();
}

// Chooses the list's first row and opens its Trim… sheet with T, as a person would.
TrimViewController* openSheet(LibraryFixture& f, VoiceMemoListViewController* list) {
    QTest::mouseClick(
        qobject_cast<CustomizeCell*>(list->tableView()->cellForRowAtIndexPath({0, 0}))->lblTime,
        Qt::LeftButton);
    f.window->activateWindow();
    if (!QTest::qWaitForWindowActive(f.window.get()))
        return nullptr;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T);
    auto* sheet = qobject_cast<TrimViewController*>(f.top());
    if (sheet == nullptr)
        return nullptr;
    (void)until(f, [&] {
        return sheet->range()->peaks().has_value() || !sheet->status()->text().isEmpty();
    });
    return sheet;
}

void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(target, key, modifiers);
}

} // namespace

class TrimSheetTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    // Keys move the handles by a tenth and Shift by a second, never closer than a tenth; Trim
    // keeps exactly the frames between them, Undo puts the original back, and the list shows
    // the memo's new length when the sheet closes.
    void handlesTrimAndUndo() {
        LibraryFixture f;
        const std::string path = f.fileMemo("Work", 3.0)->file();
        const std::string original = bytesOf(path);
        VoiceMemoListViewController* list = f.openList();
        TrimViewController* sheet = openSheet(f, list);
        QVERIFY(sheet != nullptr);
        QVERIFY(sheet->range()->peaks().has_value());
        auto* trim = sheet->findChild<QPushButton*>("btnTrim");
        auto* undo = sheet->findChild<QPushButton*>("btnUndo");
        QVERIFY(!trim->isEnabled()); // the whole memo: nothing to cut
        QVERIFY(!undo->isEnabled());

        TrimHandle* start = sheet->range()->startHandle();
        TrimHandle* end = sheet->range()->endHandle();
        QCOMPARE(QApplication::focusWidget(), start);
        const struct {
            TrimHandle* handle;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int times;
            double start, end;
        } moves[] = {
            {start, Qt::Key_Right, Qt::NoModifier, 5, 0.5, 3.0},
            {start, Qt::Key_Right, Qt::ShiftModifier, 1, 1.5, 3.0},
            {start, Qt::Key_Left, Qt::NoModifier, 1, 1.4, 3.0},
            {end, Qt::Key_Left, Qt::ShiftModifier, 1, 1.4, 2.0},
            // Never closer than a tenth of a second, from either side.
            {end, Qt::Key_Left, Qt::ShiftModifier, 3, 1.4, 1.5},
            {start, Qt::Key_Right, Qt::NoModifier, 4, 1.4, 1.5},
            {end, Qt::Key_Right, Qt::ShiftModifier, 1, 1.4, 2.5},
            {start, Qt::Key_Right, Qt::NoModifier, 1, 1.5, 2.5},
        };
        for (const auto& m : moves) {
            if (QApplication::focusWidget() != m.handle)
                press(QApplication::focusWidget(), m.handle == end ? Qt::Key_Tab : Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), m.handle);
            for (int i = 0; i < m.times; ++i)
                press(m.handle, m.key, m.modifiers);
            QCOMPARE(sheet->range()->start(), m.start);
            QCOMPARE(sheet->range()->end(), m.end);
        }
        QVERIFY(sheet->findChild<QLabel*>("readOut")->text().contains("0:01.5 to 0:02.5"));
        QVERIFY(trim->isEnabled());

        press(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(until(f, [&] { return !sheet->isBusy() && sheet->lastTrim().has_value(); }));
        const double rate = 44100;
        const auto first = std::llround(1.5 * rate), last = std::llround(2.5 * rate);
        const Outcome<MemoFile> trimmed = MemoFile::open(path);
        QVERIFY(trimmed.ok());
        QCOMPARE(trimmed->frames(), last - first);
        const std::string trashed = Trash::filePath(sheet->lastTrim()->trashedName);
        QCOMPARE(bytesOf(trashed), original);
        QCOMPARE(framesOf(path, 0, last - first), framesOf(trashed, first, last - first));
        // The sheet now shows the memo as it is.
        QVERIFY(until(f, [&] {
            return sheet->range()->peaks() &&
                   std::abs(sheet->range()->peaks()->seconds() - 1.0) < 1e-6;
        }));
        QVERIFY(undo->isEnabled());

        press(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(until(f, [&] { return !sheet->isBusy() && !sheet->lastTrim().has_value(); }));
        QCOMPARE(bytesOf(path), original);
        QVERIFY(!QFile::exists(QString::fromStdString(trashed)));
        QVERIFY(until(f, [&] {
            return sheet->range()->peaks() &&
                   std::abs(sheet->range()->peaks()->seconds() - 3.0) < 1e-6;
        }));

        // Trimmed again by the mouse: a drag from the start keeps the rest.
        const QPoint from(1, sheet->range()->height() / 2);
        const QPoint to(static_cast<int>(sheet->range()->xAt(2.0)), from.y());
        QTest::mousePress(sheet->range(), Qt::LeftButton, {}, from);
        QTest::mouseMove(sheet->range(), to);
        QTest::mouseRelease(sheet->range(), Qt::LeftButton, {}, to);
        QVERIFY2(std::abs(sheet->range()->start() - 2.0) < 0.05,
                 QByteArray::number(sheet->range()->start()).constData());
        QCOMPARE(sheet->range()->end(), 3.0);
        QTest::mouseClick(trim, Qt::LeftButton);
        QVERIFY(until(f, [&] { return !sheet->isBusy() && sheet->lastTrim().has_value(); }));
        // To the memo's end means its last frame too.
        QCOMPARE(sheet->lastTrim()->endFrame, std::llround(3.0 * rate));

        // Closing ends Undo; the row shows the new length.
        press(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(f.top(), list);
        auto* row = qobject_cast<CustomizeCell*>(list->tableView()->cellForRowAtIndexPath({0, 0}));
        QCOMPARE(row->lblLength->text(), QString("0:1"));
    }

    // The selection plays from its start and stops at its end by itself; a memo that played in
    // the list stops there first.
    void playSelectionPlaysThePartKept() {
        LibraryFixture f;
        f.fileMemo("None", 3.0);
        VoiceMemoListViewController* list = f.openList();
        QTest::mouseClick(
            qobject_cast<CustomizeCell*>(list->tableView()->cellForRowAtIndexPath({0, 0}))
                ->btnCheck,
            Qt::LeftButton);
        QVERIFY(list->isPlaying());
        TrimViewController* sheet = openSheet(f, list);
        QVERIFY(sheet != nullptr);
        QVERIFY(!list->isPlaying());
        sheet->range()->setRange(1.0, 1.6);
        press(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(sheet->isPlayingSelection());
        QCOMPARE(sheet->findChild<QPushButton*>("btnPlaySelection")->text(), QString("Stop"));
        f.run(0.3);
        QVERIFY2(sheet->range()->position() >= 1.15 && sheet->range()->position() < 1.6,
                 QByteArray::number(sheet->range()->position()).constData());
        f.run(0.5);
        QVERIFY(!sheet->isPlayingSelection());
        QCOMPARE(sheet->findChild<QPushButton*>("btnPlaySelection")->text(),
                 QString("Play selection"));
    }

    // Memos the sheet must not trim: each says why and leaves the file as it was.
    void refusesWhatItCannotTrim_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("file missing") << "missing"
                                      << "cannot be trimmed";
        QTest::newRow("not audio") << "garbage"
                                   << "cannot be trimmed";
        QTest::newRow("being backed up") << "backup"
                                         << "backup is copying";
        QTest::newRow("too short") << "short"
                                   << "too short to trim";
    }
    void refusesWhatItCannotTrim() {
        QFETCH(QString, kind);
        QFETCH(QString, says);
        LibraryFixture f;
        const std::string path =
            f.fileMemo("None", kind == "short" ? MemoTrimmer::kShortestSeconds * 1.5 : 2.0)->file();
        if (kind == "missing")
            QFile::remove(QString::fromStdString(path));
        if (kind == "garbage")
            std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(5000, 'x');
        const std::string before = bytesOf(path);
        std::optional<MemoFileClaims::Claim> copying;
        if (kind == "backup")
            copying = MemoFileClaims::claim(path, MemoFileClaims::Use::Backup);
        VoiceMemoListViewController* list = f.openList();
        TrimViewController* sheet = openSheet(f, list);
        QVERIFY(sheet != nullptr);
        auto* trim = sheet->findChild<QPushButton*>("btnTrim");
        if (kind == "backup") {
            QVERIFY(sheet->range()->peaks().has_value());
            sheet->range()->setRange(0.5, 1.5);
            QVERIFY(trim->isEnabled());
            sheet->trim();
        }
        QVERIFY(!sheet->isBusy());
        const QString shown =
            sheet->status()->text() + sheet->findChild<QLabel*>("readOut")->text();
        QVERIFY2(shown.contains(says), qPrintable(shown));
        QVERIFY(!sheet->lastTrim().has_value());
        QCOMPARE(bytesOf(path), before);
        if (kind != "backup")
            QVERIFY(!trim->isEnabled());
        // Once the copy is done the same trim goes ahead.
        if (kind == "backup") {
            copying.reset();
            sheet->trim();
            QVERIFY(until(f, [&] { return !sheet->isBusy() && sheet->lastTrim().has_value(); }));
        }
        sheet->done();
        QCOMPARE(f.top(), list);
    }
};

QTEST_MAIN(TrimSheetTest)
#include "TrimSheetTest.moc"
