// The screens as a desktop user meets them: text that does not fit ends in an ellipsis, tablet
// controls are tablet-sized, the window scales its device screen (drawn for the window's pixels,
// the bars round it clean after every resize) and still takes clicks, and the keyboard focus
// shows a ring that stands out on any button.

#include "Classes/CustomizeCell.h"
#include "Classes/Screens.h"
#include "Classes/SettingCustomizeCell.h"
#include "DataManage/LabelInfo.h"
#include "DataManage/MemoCellInfo.h"
#include "meters/AQLevelMeter.h"
#include "meters/LevelMeter.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/runloop/ManualRunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Button.h"
#include "platform/ui/FocusRing.h"
#include "platform/ui/Images.h"
#include "platform/ui/ScreenLens.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TextElision.h"
#include "platform/ui/ViewController.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace tavrel;

namespace {

// The single-character ellipsis that elided label text must contain.
const QChar kEllipsis(0x2026);

// Memo rows as the memo list makes them: the profile's cell layout, a detail button, a label.
class MemoRows : public TableViewDataSource {
  public:
    // One memo per row; row i shows memos[i].
    std::vector<std::shared_ptr<MemoCellInfo>> memos;
    // Chooses the tablet or phone cell layout file when a new cell has to be loaded.
    bool tablet = false;

    int numberOfRowsInSection(TableView*, int) override { return int(memos.size()); }
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override {
        // The pooled or loaded cell is cast to CustomizeCell; a cell of another class gives
        // nullptr here.
        auto* cell = qobject_cast<CustomizeCell*>(table->dequeueReusableCellWithIdentifier("Cell"));
        if (cell == nullptr)
            cell = qobject_cast<CustomizeCell*>(TableViewCell::loadFromLayout(
                tablet ? "CustomizeCell-iPad.ui" : "CustomizeCell.ui"));
        // Accessory and info are set on every call, so a reused cell shows the current row's memo
        // and a detail button.
        cell->setAccessoryType(TableViewCell::AccessoryType::DetailDisclosureButton);
        cell->info = memos[std::size_t(path.row)];
        // Fills the cell's labels from info; the elision checks below read those labels.
        cell->showCell();
        return cell;
    }
};

// Accepts launch and does nothing, so the Application can launch with no app logic behind it.
class NullDelegate : public ApplicationDelegate {
  public:
    bool didFinishLaunchingWithOptions(Application*, const QVariantMap&) override { return true; }
};

// Sets a profile for one scope; on leaving, it always restores phone568h, whatever was current
// before, so the other tests can rely on phone568h.
struct ProfileScope {
    explicit ProfileScope(const DeviceProfile& profile) { DeviceProfile::setCurrent(profile); }
    ~ProfileScope() { DeviceProfile::setCurrent(DeviceProfile::phone568h()); }
};

// The width a label has for its text.
int textRoom(const QLabel* label) {
    // The contents width less the margin on both sides: contents 200 wide with margin 4 leave 192
    // for the text.
    return label->contentsRect().width() - 2 * label->margin();
}

// Pixels of `image` within `area` close to `colour`.
int pixelsLike(const QImage& image, const QRect& area, const QColor& colour) {
    // Counts pixels whose summed red, green and blue distance from colour is under 40:
    // (240,250,245) against white is 15 + 5 + 10 = 30 and counts.
    int count = 0;
    // Clipped to the image, so an area reaching past its edges only counts the pixels that exist.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                40)
                ++count;
        }
    }
    return count;
}

// The width, in points, of what is drawn in `colour` (or, `unlike`, of all but `colour`).
int widthLike(const QImage& image, const QColor& colour, bool unlike = false) {
    // left starts past the last column and right before the first, so an image with no matching
    // pixel gives right < left and a width of 0.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // A pixel matches when "not like colour" equals unlike: like colour when unlike is
            // false, different from it when true.
            if ((pixelsLike(image, QRect(x, y, 1, 1), colour) == 0) == unlike) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // The span from the leftmost to the rightmost match, in pixels, divided by the device pixel
    // ratio: 176 pixels at ratio 2 are 88 points.
    return right < left ? 0 : int((right - left + 1) / image.devicePixelRatio());
}

// The width of what is drawn on a picture's background (its corner's colour).
int drawnWidth(const QImage& image) {
    // Takes the top-left pixel as the background, so the result is the width of everything drawn
    // on it.
    return widthLike(image, image.pixelColor(0, 0), true);
}

// A 320 × 568 scene with one button near the top (y 20) and one near the bottom (y 500), so clicks
// and pictures are checked at both ends of the screen.
QByteArray twoButtonLayout() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>Scene</class>
<widget class="QWidget" name="Scene">
 <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>568</height></rect></property>
 <widget class="QPushButton" name="btnTop">
  <property name="geometry"><rect><x>20</x><y>20</y><width>120</width><height>40</height></rect></property>
  <property name="text"><string>Top</string></property>
 </widget>
 <widget class="QPushButton" name="btnBottom">
  <property name="geometry"><rect><x>180</x><y>500</y><width>120</width><height>40</height></rect></property>
  <property name="text"><string>Bottom</string></property>
 </widget>
</widget></ui>)";
}

// Text with straight stems and a piece of artwork, on a plain page; a toolbar button as the memo
// list styles it, on the list's page, and a button on a dark bar.
QByteArray artworkLayout() {
    // The page, label and bar colours come from the style sheet; the artwork button draws its
    // image through its imageName property.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>Scene</class>
<widget class="QWidget" name="Scene">
 <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>568</height></rect></property>
 <property name="styleSheet"><string>#Scene { background-color: #f4f5f7; } #lblGlyph { background: white; color: black; font-size: 40px; } #btnTop { background-color: #3b6fd6; color: white; border-radius: 6px; } #bar { background-color: #2b2e35; } #bar QPushButton { color: white; background: transparent; border: 1px solid #6b7080; border-radius: 5px; }</string></property>
 <widget class="QLabel" name="lblGlyph">
  <property name="geometry"><rect><x>20</x><y>20</y><width>200</width><height>60</height></rect></property>
  <property name="text"><string>I l I</string></property>
 </widget>
 <widget class="tavrel::Button" name="btnArt">
  <property name="geometry"><rect><x>20</x><y>100</y><width>88</width><height>88</height></rect></property>
  <property name="imageName"><string>record_btn.png</string></property>
 </widget>
 <widget class="QPushButton" name="btnTop">
  <property name="geometry"><rect><x>20</x><y>220</y><width>130</width><height>45</height></rect></property>
  <property name="text"><string>Group</string></property>
 </widget>
 <widget class="QWidget" name="bar">
  <property name="geometry"><rect><x>0</x><y>300</y><width>320</width><height>44</height></rect></property>
  <widget class="QPushButton" name="btnBottom">
   <property name="geometry"><rect><x>20</x><y>7</y><width>64</width><height>30</height></rect></property>
   <property name="text"><string>Record</string></property>
  </widget>
 </widget>
</widget></ui>)";
}

// WCAG's contrast ratio of two colours (1 to 21).
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance of a colour: each channel linearised, then weighted by 0.2126, 0.7152 and
    // 0.0722.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter luminance over the darker, each plus 0.05: black against white gives 1.05 / 0.05
    // = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The widest blur across the edges of row `y` of `image` between x0 and x1: the most
// consecutive steps of a change from one flat stretch to the next. A crisp edge takes one
// step, or two through an antialiased pixel; a stretched bitmap takes three or more.
int widestEdge(const QImage& image, int y, int x0, int x1) {
    // Summed channel difference of two pixels, from 0 to 765.
    auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
    };
    // range is how far the row's farthest pixel lies from the first one, which sets how large a
    // change counts as an edge.
    int range = 0;
    for (int x = x0; x <= x1; ++x)
        range = std::max(range, distance(image.pixel(x, y), image.pixel(x0, y)));
    // Steps below this are the flat stretches' own noise, not an edge.
    const int step = std::max(12, range / 12);
    int widest = 0;
    int run = 0;
    // run counts consecutive pixels that each change by more than the threshold and resets on a
    // flat pixel: black, grey, white is a run of 2.
    for (int x = x0 + 1; x <= x1; ++x) {
        run = distance(image.pixel(x, y), image.pixel(x - 1, y)) > step ? run + 1 : 0;
        widest = std::max(widest, run);
    }
    return widest;
}

} // namespace

class DesktopScreenTest : public QObject {
    Q_OBJECT
  private:
    // Holds the layout files written in initTestCase; the folder is removed with the test object.
    QTemporaryDir scratch_;

    // A window on the phone-568h screen holding the two-button scene.
    struct Scene {
        // window, delegate and app are declared in this order, so the window and delegate are
        // built before the Application that takes them and destroyed after it.
        ApplicationWindow window;
        NullDelegate delegate;
        Application app{&delegate, &window};
        QPushButton* top = nullptr;
        QPushButton* bottom = nullptr;
        explicit Scene(const QString& layout) {
            auto* screen = new ViewController;
            // The screen's layout comes from the file path in scratch_ written in initTestCase.
            screen->setLayoutFile(layout);
            window.setRootViewController(screen);
            // Launches with no options; the buttons are looked up afterwards by their object names
            // from the layout.
            app.launch({});
            top = window.findChild<QPushButton*>("btnTop");
            bottom = window.findChild<QPushButton*>("btnBottom");
        }
    };

    QString sceneLayout() const { return scratch_.filePath("scene.ui"); }
    QString artworkSceneLayout() const { return scratch_.filePath("artwork.ui"); }

    // What the window shows now: its backing store, where stale pixels would stay.
    static QImage shown(ApplicationWindow& window) {
        // Three rounds of events with short waits let pending resizes and repaints land before the
        // grab.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
        // Grabs what the window system holds for the window, not a fresh render, so pixels that
        // were not repainted show up; RGB32 keeps pixel comparisons independent of the grab's
        // format.
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

  private slots:
    // Runs once before every test: the resources folder and screens must be registered before a
    // scene loads a layout, and both layout files must exist on disk.
    void initTestCase() {
        QVERIFY(scratch_.isValid());
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
        QFile file(sceneLayout());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(twoButtonLayout());
        QFile artwork(artworkSceneLayout());
        QVERIFY(artwork.open(QIODevice::WriteOnly));
        artwork.write(artworkLayout());
    }

    // Deletes objects queued with deleteLater by the last test, so their widgets do not linger
    // into the next one.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void rowTextIsElidedAndTheLengthClearsTheScrollBar_data() {
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("labelElided");
        // −1 leaves the time label's elision unchecked; 0 requires it untruncated and 1 requires
        // an ellipsis in it.
        QTest::addColumn<int>("timeElided"); // -1: as its room allows
        const QString longLabel = "Lectures and long meetings of the planning committee";
        const QString longDate = "2026_12_16 (imported from the old phone's backup)";
        // A single row leaves no scroll bar, so the length label may use the full width.
        QTest::newRow("phone, long label") << false << 1 << longLabel << "2026_12_16" << true << -1;
        QTest::newRow("phone, long label, scroll bar")
            << false << 30 << longLabel << "2026_12_16" << true << -1;
        QTest::newRow("phone, long date, scroll bar")
            << false << 30 << "Work" << longDate << false << 1;
        QTest::newRow("phone, no label, scroll bar") << false << 30 << "None"
                                                     << "2026_12_16" << false << 0;
        // The tablet rows use a label longer still, since the tablet layout has more room.
        QTest::newRow("tablet, long label, scroll bar")
            << true << 30 << longLabel + ", second semester, room 4"
            << "2026_12_16" << true << 0;
        QTest::newRow("tablet, long date")
            << true << 1 << "Work" << longDate + longDate << false << 1;
    }

    void rowTextIsElidedAndTheLengthClearsTheScrollBar() {
        QFETCH(bool, tablet);
        QFETCH(int, rows);
        QFETCH(QString, label);
        QFETCH(QString, date);
        QFETCH(bool, labelElided);
        QFETCH(int, timeElided);
        // Profile first, so the cell layout and screen width below come from it.
        ProfileScope profile(tablet ? DeviceProfile::tablet() : DeviceProfile::phone568h());
        MemoRows source;
        source.tablet = tablet;
        for (int i = 0; i < rows; ++i) {
            auto memo = std::make_shared<MemoCellInfo>();
            memo->setSeq(i + 1);
            memo->setMemoLabel(label.toStdString());
            memo->setDate(date.toStdString());
            memo->setTime("14:47:45");
            // Alternating short and long lengths, so both widths of the length label meet the
            // scroll bar.
            memo->setLength(i % 2 == 0 ? "0:3" : "12:34");
            source.memos.push_back(memo);
        }
        const DeviceProfile& device = DeviceProfile::current();
        TableView table;
        // Width of the profile's screen; 30 rows of 60 or 90 points exceed 400 or 900 points of
        // height, while one row does not.
        table.resize(int(device.screenWidthPoints), tablet ? 900 : 400);
        table.setRowHeight(tablet ? 90 : 60);
        table.setDataSource(&source);
        table.show();
        table.reloadData();
        auto* bar = table.findChild<QScrollBar*>("verticalScrollBar");
        QVERIFY(bar != nullptr);
        // The data rows use only 1 or 30 rows, so the bar shows exactly when there is more than
        // one.
        QCOMPARE(bar->isVisible(), rows > 1);

        const auto cells = table.visibleCells();
        QVERIFY(!cells.isEmpty());
        for (TableViewCell* visible : cells) {
            auto* cell = qobject_cast<CustomizeCell*>(visible);
            QVERIFY(cell != nullptr);
            // For each label: the shown text fits its room, it equals the full text exactly when
            // the full text fits, and otherwise it contains an ellipsis.
            for (QLabel* shown : {cell->lblMeeting, cell->lblTime, cell->lblLength}) {
                const QString text = shown->text();
                const QString drawn = TextElision::shownText(shown);
                const bool fits = shown->fontMetrics().horizontalAdvance(text) <= textRoom(shown);
                QVERIFY2(shown->fontMetrics().horizontalAdvance(drawn) <= textRoom(shown),
                         qPrintable(shown->objectName() + ": " + drawn));
                QCOMPARE(drawn == text, fits);
                if (!fits)
                    QVERIFY2(drawn.contains(kEllipsis), qPrintable(drawn));
            }
            const QString title = TextElision::shownText(cell->lblMeeting);
            // The memo label is cut at its end.
            QCOMPARE(title.endsWith(kEllipsis), labelElided);
            const QString time = TextElision::shownText(cell->lblTime);
            if (timeElided >= 0)
                QCOMPARE(time.contains(kEllipsis), timeElided == 1);
            // The time is cut in the middle: its first four and last four characters must still
            // show.
            if (time.contains(kEllipsis)) { // the middle goes: both ends stay readable
                const QString full = cell->lblTime->text();
                QVERIFY2(time.startsWith(full.left(4)) && time.endsWith(full.right(4)),
                         qPrintable(time));
            }
            // The length is never cut, and never under the scroll bar.
            QCOMPARE(TextElision::shownText(cell->lblLength), cell->lblLength->text());
            // The length label in table coordinates must lie inside the table and, when the bar
            // shows, clear the bar's geometry.
            const QRect length(cell->lblLength->mapTo(&table, QPoint(0, 0)),
                               cell->lblLength->size());
            QVERIFY(length.left() >= 0 && length.right() < table.width());
            if (bar->isVisible())
                QVERIFY2(!length.intersects(bar->geometry()),
                         qPrintable(QString("length at x %1..%2, bar from %3")
                                        .arg(length.left())
                                        .arg(length.right())
                                        .arg(bar->geometry().left())));
        }
    }

    void tabletControlsScaleWithTheProfile_data() {
        QTest::addColumn<QString>("control");
        // Each measure is in points on the current profile; the layouts' own sizes (the
        // record button's frame) come in as the phone's times the tablet's layout factor.
        QTest::newRow("record button artwork") << "record";
        QTest::newRow("slider thumb") << "thumb";
        QTest::newRow("delete control") << "deleteControl";
        QTest::newRow("delete confirmation") << "deleteConfirmation";
        QTest::newRow("label row text") << "labelRow";
        QTest::newRow("row height") << "rowHeight";
        QTest::newRow("alert width") << "alertWidth";
        QTest::newRow("alert text") << "alertText";
    }

    void tabletControlsScaleWithTheProfile() {
        QFETCH(QString, control);
        // Each measure builds a fresh widget under whatever profile is current and returns a size
        // in points or a font size.
        const std::map<QString, std::function<double()>> measures = {
            {"record",
             [] {
                 // The frame is the layout's; the artwork drawn in it must fill it, as wide as
                 // its frame is, not stay at the artwork's own size.
                 Button button;
                 // The frame is the layout's 88 × 88 scaled by the profile, and the drawn artwork
                 // must fill its width.
                 button.resize(QSize(88, 88) * DeviceProfile::current().controlScale());
                 button.setImage("record_btn.png");
                 return double(drawnWidth(button.grab().toImage()));
             }},
            {"thumb",
             [] {
                 Slider slider;
                 slider.resize(300, 48);
                 slider.setMinimumTrackImage("sld_time_back.png");
                 slider.setMaximumTrackImage("sld_time_back1.png");
                 slider.setThumbImage("sld_time_thumb.png");
                 // A value of 0.5 keeps the thumb away from both ends; the width of the white
                 // pixels is then the thumb's width.
                 slider.setValue(0.5);
                 // The thumb's face is white; the tracks are not.
                 return double(widthLike(slider.grab().toImage(), Qt::white));
             }},
            {"deleteControl",
             [] {
                 TableViewCell cell;
                 // As wide as the screen; editing mode creates the delete control whose width is
                 // measured.
                 cell.resize(int(DeviceProfile::current().screenWidthPoints), 60);
                 cell.setEditing(true);
                 return double(cell.findChild<QToolButton*>("deleteControl")->width());
             }},
            {"deleteConfirmation",
             [] {
                 TableView table;
                 MemoRows rows;
                 // The tablet cell layout is used when the current profile is a tablet.
                 rows.tablet = DeviceProfile::current().idiom == UserInterfaceIdiom::Pad;
                 rows.memos.push_back(std::make_shared<MemoCellInfo>());
                 table.resize(int(DeviceProfile::current().screenWidthPoints), 300);
                 table.setDataSource(&rows);
                 table.show();
                 table.reloadData();
                 table.setEditing(true);
                 TableViewCell* cell = table.cellForRowAtIndexPath({0, 0});
                 // Clicking the delete control reveals the confirmation button, whose width is the
                 // measure.
                 QTest::mouseClick(cell->findChild<QToolButton*>("deleteControl"), Qt::LeftButton);
                 return double(cell->findChild<QPushButton*>("deleteConfirmationButton")->width());
             }},
            {"labelRow",
             [] {
                 SettingCustomizeCell cell;
                 cell.info = std::make_shared<LabelInfo>();
                 cell.info->setLabel("Lectures");
                 cell.showCell();
                 // The row text's font size in points, which must scale with the profile as sizes
                 // do.
                 return cell.textLabel()->font().pointSizeF();
             }},
            {"rowHeight", [] { return double(TableView().rowHeight()); }},
            {"alertWidth",
             [] {
                 ApplicationWindow window;
                 NullDelegate delegate;
                 Application app(&delegate, &window);
                 // The alert is shown inside an application window, and it is dismissed once its
                 // width has been read.
                 auto* alert = new AlertView("Notice", "Short", nullptr, "OK");
                 alert->show();
                 const double width = alert->width();
                 alert->dismissWithClickedButtonIndex(0);
                 return width;
             }},
            {"alertText",
             [] {
                 AlertView alert("Notice", "Short", nullptr, "OK");
                 return alert.findChild<QLabel*>("alertMessage")->font().pointSizeF();
             }},
        };
        // map::at throws for a name not in the map, so a data row with a typo cannot pass
        // silently.
        const auto& measure = measures.at(control);
        double phone = 0;
        double tablet = 0;
        {
            // Each measure runs in its own block, so the profile is back to phone568h as soon as
            // it returns.
            ProfileScope profile(DeviceProfile::phone568h());
            phone = measure();
        }
        {
            ProfileScope profile(DeviceProfile::tablet());
            tablet = measure();
        }
        QVERIFY2(phone > 0, qPrintable(QString::number(phone)));
        const double scale = DeviceProfile::tablet().controlScale();
        QVERIFY2(scale > 1, "a tablet's controls are larger");
        // Allows 1 point plus 2%: with a scale of 2, a phone measure of 88 expects 176 and accepts
        // 176 ± 4.52.
        QVERIFY2(std::abs(tablet - phone * scale) <= 1.0 + phone * scale * 0.02,
                 qPrintable(QString("phone %1, tablet %2").arg(phone).arg(tablet)));
    }

    void resizedWindowKeepsTheAspectAndClicksReachTheirControl_data() {
        QTest::addColumn<QSize>("windowSize");
        // 320 × 568 is the device's own size, so its scale is 1 and no lens is used.
        QTest::newRow("as the device") << QSize(320, 568);
        QTest::newRow("twice") << QSize(640, 1136);
        QTest::newRow("wide, letterboxed") << QSize(900, 700);
        QTest::newRow("small") << QSize(200, 300);
        // Taller than the device is not possible here: min(500/320, 568/568) is 1, so this row
        // also has no lens, with bars at the sides.
        QTest::newRow("one screen tall, wider") << QSize(500, 568);
    }

    void resizedWindowKeepsTheAspectAndClicksReachTheirControl() {
        QFETCH(QSize, windowSize);
        Scene scene(sceneLayout());
        QVERIFY(scene.top != nullptr && scene.bottom != nullptr);
        QStringList clicked;
        connect(scene.top, &QPushButton::clicked, this, [&] { clicked << "top"; });
        connect(scene.bottom, &QPushButton::clicked, this, [&] { clicked << "bottom"; });
        ApplicationWindow& window = scene.window;
        QCOMPARE(window.size(), QSize(320, 568)); // opens at the device's size
        window.resize(windowSize);
        QCoreApplication::processEvents();
        // A requested size below the window's minimum is raised to the minimum, which can apply to
        // the 200 × 300 row.
        QCOMPARE(window.size(), windowSize.expandedTo(window.minimumSize()));

        const QRect area = window.screenArea();
        const double scale = window.screenScale();
        // The smaller of the two ratios: 900 × 700 gives min(2.8125, 1.232…), so the screen fills
        // the height and leaves bars at the sides.
        QCOMPARE(scale, std::min(window.width() / 320.0, window.height() / 568.0));
        QVERIFY(QRect(QPoint(), window.size()).contains(area));
        // The area fills the window in at least one direction and is centred within it.
        QVERIFY(area.width() == window.width() || area.height() == window.height());
        // The aspect check allows one pixel of rounding: a width one pixel off changes width × 568
        // by 568.
        QVERIFY(std::abs(area.width() * 568.0 - area.height() * 320.0) <= 568.0);
        // Whatever the window, the device's screen keeps its size and its pictures are whole.
        QCOMPARE(window.screenView()->size(), QSize(320, 568));
        // The screen keeps the device's size and its grab shows all of it, whatever size the
        // window is.
        QCOMPARE(window.grabScreen().size(), QSize(320, 568));

        // A click where each button shows lands on that button, through the lens when scaled.
        auto* lens = window.findChild<ScreenLens*>("screenLens");
        QVERIFY(lens != nullptr);
        // The lens shows exactly when the scale is not 1.
        QCOMPARE(lens->isVisible(), scale != 1.0);
        QWidget* surface = lens->isVisible() ? static_cast<QWidget*>(lens) : scene.top;
        // The point in the clicked widget where a button shows: mapped through the lens when
        // scaled, otherwise straight to the button.
        auto shownAt = [&](QPushButton* button) {
            const QPointF centre = QRectF(button->rect()).center();
            if (!lens->isVisible())
                return button->mapTo(surface, centre).toPoint();
            const QPointF onScreen = button->mapTo(window.screenView(), centre);
            return lens->fromScreen(onScreen).toPoint();
        };
        if (lens->isVisible()) {
            // Bottom is clicked before top, so the recorded order shows each click reached its own
            // button.
            QTest::mouseClick(surface, Qt::LeftButton, {}, shownAt(scene.bottom));
            QTest::mouseClick(surface, Qt::LeftButton, {}, shownAt(scene.top));
            QCOMPARE(clicked, QStringList({"bottom", "top"}));
            // Only when the side bar is wider than 2 pixels; a click at x 1 must add nothing to
            // clicked.
            if (area.left() > 2) { // a click on a bar reaches nothing
                QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(1, window.height() / 2));
                QCOMPARE(clicked.size(), 2);
            }
            // The lens shows what the screen's widgets show now, at the scaled place; also
            // those that lie outside a window smaller than the screen.
            for (QPushButton* button : {scene.top, scene.bottom}) {
                const QRect shown(
                    lens->fromScreen(button->mapTo(window.screenView(), QPointF(0, 0))).toPoint(),
                    (QSizeF(button->size()) * scale).toSize());
                const QImage before = lens->grab(shown).toImage();
                button->setText("Changed");
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                // Two rounds of events above let the text change reach the lens; the region must
                // then differ from its earlier picture.
                QVERIFY2(lens->grab(shown).toImage() != before, qPrintable(button->objectName()));
            }
        } else {
            QTest::mouseClick(scene.bottom, Qt::LeftButton);
            QTest::mouseClick(scene.top, Qt::LeftButton);
            QCOMPARE(clicked, QStringList({"bottom", "top"}));
            // Unscaled, the screen itself sits at the area with no lens in between.
            QCOMPARE(window.screenView()->geometry(), area);
        }
    }

    void focusedButtonShowsARing() {
        Scene scene(sceneLayout());
        ApplicationWindow& window = scene.window;
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* screen = window.screenView();
        // The button's rectangle in the screen's own coordinates, where grabScreen draws it.
        const QRect button(scene.top->mapTo(screen, QPoint(0, 0)), scene.top->size());
        // Pixels like `colour` in the band from `from` to `to` points outside the button.
        auto band = [&](const QImage& picture, int from, int to, const QColor& colour) {
            // The frame between the button grown by `from` and grown by `to`, with pixels counted
            // like colour.
            const QRegion region = QRegion(button.adjusted(-to, -to, to, to)) -
                                   QRegion(button.adjusted(-from, -from, from, from));
            int count = 0;
            for (const QRect& part : region)
                count += pixelsLike(picture, part, colour);
            return count;
        };
        struct Counts {
            int light;
            int edge;
        };
        auto ringPixels = [&] {
            QCoreApplication::processEvents();
            // Grabs the screen at the device's size, where the ring's widths are in points.
            const QImage picture = window.grabScreen().toImage();
            return Counts{
                band(picture, 0, FocusRing::kLightWidth, FocusRing::lightColour()),
                band(picture, FocusRing::kLightWidth, FocusRing::kWidth, FocusRing::edgeColour())};
        };

        // Bottom is focused first so the counts take in the button's own drawing and its
        // surroundings; the focused counts are compared against this.
        scene.bottom->setFocus(Qt::TabFocusReason);
        const Counts unfocused = ringPixels();
        scene.top->setFocus(Qt::TabFocusReason);
        QVERIFY(scene.top->hasFocus());
        const Counts focused = ringPixels();
        // All round the button: the light band twice its perimeter (2 points wide), the dark
        // edge once, bar what the rounded corners (radius 4) take from each.
        const int perimeter = 2 * (button.width() + button.height());
        // Four corners, each costing up to twice the radius of 4: 32 pixels. For a 120 × 40 button
        // the perimeter is 320, so the light band must gain at least 608 pixels and the edge at
        // least 288.
        const int corners = 4 * 2 * 4;
        QVERIFY2(focused.light - unfocused.light >= 2 * perimeter - corners &&
                     focused.edge - unfocused.edge >= perimeter - corners,
                 qPrintable(QString("light %1 focused, %2 not; edge %3 focused, %4 not")
                                .arg(focused.light)
                                .arg(unfocused.light)
                                .arg(focused.edge)
                                .arg(unfocused.edge)));
        auto* ring = window.findChild<FocusRing*>("focusRing");
        QVERIFY(ring != nullptr);
        QCOMPARE(ring->ringed(), scene.top);

        // Focus from a click leaves no ring on a button.
        scene.bottom->setFocus(Qt::MouseFocusReason);
        QCOMPARE(ring->ringed(), nullptr);
        const Counts clicked = ringPixels();
        QCOMPARE(clicked.light, unfocused.light);
        QCOMPARE(clicked.edge, unfocused.edge);
    }

    void focusRingStandsOutOnTheButtonAndAroundIt_data() {
        QTest::addColumn<QString>("button");
        // Two backgrounds for the ring: a filled blue button on the light page, and an outlined
        // button on the dark bar.
        QTest::newRow("blue toolbar button on the list's page") << "btnTop";
        QTest::newRow("outlined button on the dark bar") << "btnBottom";
    }

    void focusRingStandsOutOnTheButtonAndAroundIt() {
        QFETCH(QString, button);
        Scene scene(artworkSceneLayout());
        ApplicationWindow& window = scene.window;
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* focused = window.findChild<QPushButton*>(button);
        QVERIFY(focused != nullptr);
        focused->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // The ring must be on this button before its pixels are read.
        QCOMPARE(window.findChild<FocusRing*>("focusRing")->ringed(), focused);
        const QImage picture = window.grabScreen().toImage();
        const QRect face(focused->mapTo(window.screenView(), QPoint(0, 0)), focused->size());
        // Across each side at its middle: the face a few points in, the ring's band, and what
        // lies beyond it.
        struct Side {
            const char* name;
            QPoint edge;    // the face's last pixel on that side
            QPoint outward; // one point away from the face
        };
        const QPoint centre = face.center();
        const Side sides[] = {{"left", QPoint(face.left(), centre.y()), QPoint(-1, 0)},
                              {"right", QPoint(face.right(), centre.y()), QPoint(1, 0)},
                              {"top", QPoint(centre.x(), face.top()), QPoint(0, -1)},
                              {"bottom", QPoint(centre.x(), face.bottom()), QPoint(0, 1)}};
        for (const Side& side : sides) {
            // The face is sampled 4 points in from the edge, and what lies round the button kWidth
            // + 3 points out, past the ring.
            const QColor inside = picture.pixelColor(side.edge - side.outward * 4);
            const QColor beyond =
                picture.pixelColor(side.edge + side.outward * (FocusRing::kWidth + 3));
            int apartFromFace = 0;
            int apartFromBeyond = 0;
            // Every point of the ring's width is read, from the pixel next to the face outward.
            for (int d = 1; d <= FocusRing::kWidth; ++d) {
                const QColor ring = picture.pixelColor(side.edge + side.outward * d);
                apartFromFace += contrast(ring, inside) >= 3.0 ? 1 : 0;
                apartFromBeyond += contrast(ring, beyond) >= 3.0 ? 1 : 0;
            }
            // A line of 2 points that stands out on the face, and a part that stands out on
            // what is round the button (3:1, the least a focus indicator needs).
            QVERIFY2(apartFromFace >= 2 && apartFromBeyond >= 1,
                     qPrintable(QString("%1 side: %2 ring pixels apart from the face %3, %4 "
                                        "from the background %5")
                                    .arg(side.name)
                                    .arg(apartFromFace)
                                    .arg(inside.name())
                                    .arg(apartFromBeyond)
                                    .arg(beyond.name())));
        }
    }

    // A meter tick on an opaque bar is painted within the tick; the enlarged window's lens hears
    // of it and shows the lit lights.
    void meterTickReachesTheLens() {
        // A run loop the test drives itself is made the main one, so the meter's timed work runs
        // only when asked.
        ManualRunLoop loop;
        RunLoop::setMain(&loop);
        {
            Scene scene(sceneLayout());
            ApplicationWindow& window = scene.window;
            // Placed on the device screen, where the lens will show it scaled.
            auto* meter = new AQLevelMeter(QRectF(20, 240, 280, 30), window.screenView());
            // Background and border are fully transparent, so only the opaque backdrop and the
            // lights draw the bar.
            const MeterColor clear = MeterColor::rgba(0.39f, 0.44f, 0.57f, 0);
            meter->setBackgroundColor(clear);
            meter->setBorderColor(clear);
            meter->setBackdrop(QColor(0x1d, 0x1f, 0x24));
            meter->show();
            // 640 × 1136 doubles the device's size, so the lens is visible at scale 2.
            window.resize(640, 1136);
            shown(window); // the bar's context comes right after its first paint
            auto* lens = window.findChild<ScreenLens*>("screenLens");
            QVERIFY(lens != nullptr && lens->isVisible());
            // A point 5 along and 15 down in the meter, mapped through the lens into window
            // pixels, where shown() reads it.
            const QPoint light = lens->mapTo(
                &window,
                lens->fromScreen(meter->mapTo(window.screenView(), QPointF(5, 15))).toPoint());
            const QColor before = shown(window).pixelColor(light);
            // The level falls off from full: the tick lights the bar.
            LevelMeter* bar = meter->subLevelMeters().at(0);
            // Full level and peak, then a refresh paints the tick right away and not at a run-loop
            // turn.
            bar->setLevel(1.0f);
            bar->setPeakLevel(1.0f);
            meter->_refresh();
            const QColor after = shown(window).pixelColor(light);
            QVERIFY2(after != before, qPrintable(after.name()));
            // A lit light reads full green where the lens shows it.
            QCOMPARE(after.green(), 255);
        }
        RunLoop::setMain(nullptr);
    }

    void scaledScreenIsDrawnForItsPixels_data() {
        QTest::addColumn<QString>("widget");
        QTest::newRow("text") << "lblGlyph";
        QTest::newRow("artwork") << "btnArt";
    }

    void scaledScreenIsDrawnForItsPixels() {
        QFETCH(QString, widget);
        Scene scene(artworkSceneLayout());
        ApplicationWindow& window = scene.window;
        QWidget* target = window.findChild<QWidget*>(widget);
        QVERIFY(target != nullptr);
        // Twice the device's size in both directions, so the scale is exactly 2.
        window.resize(640, 1136);
        const QImage twice = shown(window);
        QCOMPARE(window.screenScale(), 2.0);
        const QRect once(target->mapTo(window.screenView(), QPoint(0, 0)), target->size());
        const QPoint origin = window.screenArea().topLeft();
        // The screen drawn at its own size and stretched twice: what an enlarged bitmap shows.
        const QImage small = window.grabScreen().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage stretched =
            small.scaled(small.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int sharp = 0;
        int blurred = 0;
        // Rows through the middle of the text's stems and the artwork's rings.
        for (int dy = -6; dy <= 6; dy += 3) {
            const int y = 2 * (once.center().y() + dy);
            sharp = std::max(sharp, widestEdge(twice, origin.y() + y, origin.x() + 2 * once.left(),
                                               origin.x() + 2 * once.right()));
            blurred =
                std::max(blurred, widestEdge(stretched, y, 2 * once.left(), 2 * once.right()));
        }
        const QString figures =
            QString("widest edge %1 steps, stretched %2").arg(sharp).arg(blurred);
        // If even the stretched picture does not reach 3 steps, the edge check could not tell a
        // stretched picture apart.
        QVERIFY2(blurred >= 3, qPrintable("the check must catch a stretched picture: " + figures));
        // The scaled window must have edges of 1 or 2 steps, as text and artwork drawn at full
        // resolution have.
        QVERIFY2(sharp <= 2, qPrintable(figures));
    }

    void resizingLeavesNoStalePixels_data() {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        // Each row goes from one size to another and compares the result with a window that went
        // straight to the second size.
        QTest::newRow("shrunk on one side") << QSize(1600, 1200) << QSize(1500, 400);
        QTest::newRow("grown") << QSize(800, 600) << QSize(1600, 1200);
        QTest::newRow("shrunk both ways") << QSize(1600, 1200) << QSize(700, 560);
        QTest::newRow("to the screen's height, wider") << QSize(1600, 1200) << QSize(1000, 1024);
    }

    void resizingLeavesNoStalePixels() {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        // The tablet profile for both windows, restored to phone568h at the end.
        ProfileScope profile(DeviceProfile::tablet());
        QImage after;
        QRect area;
        {
            Scene scene(sceneLayout());
            scene.window.resize(from);
            shown(scene.window);
            scene.window.resize(to);
            // The picture after the second resize is the one checked; its size must match the
            // window's.
            after = shown(scene.window);
            area = scene.window.screenArea();
            QCOMPARE(after.size(), scene.window.size());
        }
        // Deletes the first scene's queued objects before the second one is built.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A window that went to that size straight from the device's.
        QImage fresh;
        {
            Scene scene(sceneLayout());
            scene.window.resize(to);
            fresh = shown(scene.window);
            // The fresh window must place the screen exactly where the resized one did, or the
            // pixel comparison below would mean nothing.
            QCOMPARE(scene.window.screenArea(), area);
        }
        // The bars are everything in the window outside the area; every data row must leave some
        // bars.
        const QRegion bars = QRegion(after.rect()) - QRegion(area);
        QVERIFY(!bars.isEmpty());
        int stale = 0;
        // Every bar pixel must be exactly the bars' colour: a leftover pixel of the earlier,
        // larger screen fails.
        for (const QRect& bar : bars) {
            for (int y = bar.top(); y <= bar.bottom(); ++y) {
                for (int x = bar.left(); x <= bar.right(); ++x)
                    stale += after.pixelColor(x, y) == ScreenLens::barColour() ? 0 : 1;
            }
        }
        QVERIFY2(stale == 0,
                 qPrintable(QString("%1 pixels of the bars are not the bars' colour").arg(stale)));
        int differing = 0;
        // Inside the area, each pixel must equal the fresh window's, so the screen was redrawn in
        // full at its new size.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                differing += after.pixel(x, y) == fresh.pixel(x, y) ? 0 : 1;
        }
        QVERIFY2(
            differing == 0,
            qPrintable(
                QString("%1 pixels of the screen differ from a fresh window's").arg(differing)));
    }
};

// Creates the application object and runs every private slot, with its data rows, in turn.
QTEST_MAIN(DesktopScreenTest)
#include "DesktopScreenTest.moc"
