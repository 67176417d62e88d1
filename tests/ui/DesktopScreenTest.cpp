// The screens as a desktop user meets them: text that does not fit ends in an ellipsis, tablet
// controls are tablet-sized, the window scales its device screen and still takes clicks, and the
// keyboard focus shows a clear ring.

#include "Classes/CustomizeCell.h"
#include "Classes/Screens.h"
#include "Classes/SettingCustomizeCell.h"
#include "DataManage/LabelInfo.h"
#include "DataManage/MemoCellInfo.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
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
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using namespace tavrel;

namespace {

const QChar kEllipsis(0x2026);

// Memo rows as the memo list makes them: the profile's cell layout, a detail button, a label.
class MemoRows : public TableViewDataSource {
  public:
    std::vector<std::shared_ptr<MemoCellInfo>> memos;
    bool tablet = false;

    int numberOfRowsInSection(TableView*, int) override { return int(memos.size()); }
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override {
        auto* cell = qobject_cast<CustomizeCell*>(table->dequeueReusableCellWithIdentifier("Cell"));
        if (cell == nullptr)
            cell = qobject_cast<CustomizeCell*>(TableViewCell::loadFromLayout(
                tablet ? "CustomizeCell-iPad.ui" : "CustomizeCell.ui"));
        cell->setAccessoryType(TableViewCell::AccessoryType::DetailDisclosureButton);
        cell->info = memos[std::size_t(path.row)];
        cell->showCell();
        return cell;
    }
};

class NullDelegate : public ApplicationDelegate {
  public:
    bool didFinishLaunchingWithOptions(Application*, const QVariantMap&) override { return true; }
};

struct ProfileScope {
    explicit ProfileScope(const DeviceProfile& profile) { DeviceProfile::setCurrent(profile); }
    ~ProfileScope() { DeviceProfile::setCurrent(DeviceProfile::phone568h()); }
};

// The width a label has for its text.
int textRoom(const QLabel* label) {
    return label->contentsRect().width() - 2 * label->margin();
}

// Pixels of `image` within `area` close to `colour`.
int pixelsLike(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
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
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((pixelsLike(image, QRect(x, y, 1, 1), colour) == 0) == unlike) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < left ? 0 : int((right - left + 1) / image.devicePixelRatio());
}

// The width of what is drawn on a picture's background (its corner's colour).
int drawnWidth(const QImage& image) {
    return widthLike(image, image.pixelColor(0, 0), true);
}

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

} // namespace

class DesktopScreenTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir scratch_;

    // A window on the phone-568h screen holding the two-button scene.
    struct Scene {
        ApplicationWindow window;
        NullDelegate delegate;
        Application app{&delegate, &window};
        QPushButton* top = nullptr;
        QPushButton* bottom = nullptr;
        explicit Scene(const QString& layout) {
            auto* screen = new ViewController;
            screen->setLayoutFile(layout);
            window.setRootViewController(screen);
            app.launch({});
            top = window.findChild<QPushButton*>("btnTop");
            bottom = window.findChild<QPushButton*>("btnBottom");
        }
    };

    QString sceneLayout() const { return scratch_.filePath("scene.ui"); }

  private slots:
    void initTestCase() {
        QVERIFY(scratch_.isValid());
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
        QFile file(sceneLayout());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(twoButtonLayout());
    }

    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void rowTextIsElidedAndTheLengthClearsTheScrollBar_data() {
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("labelElided");
        QTest::addColumn<int>("timeElided"); // -1: as its room allows
        const QString longLabel = "Lectures and long meetings of the planning committee";
        const QString longDate = "2026_12_16 (imported from the old phone's backup)";
        QTest::newRow("phone, long label") << false << 1 << longLabel << "2026_12_16" << true << -1;
        QTest::newRow("phone, long label, scroll bar")
            << false << 30 << longLabel << "2026_12_16" << true << -1;
        QTest::newRow("phone, long date, scroll bar")
            << false << 30 << "Work" << longDate << false << 1;
        QTest::newRow("phone, no label, scroll bar") << false << 30 << "None"
                                                     << "2026_12_16" << false << 0;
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
        ProfileScope profile(tablet ? DeviceProfile::tablet() : DeviceProfile::phone568h());
        MemoRows source;
        source.tablet = tablet;
        for (int i = 0; i < rows; ++i) {
            auto memo = std::make_shared<MemoCellInfo>();
            memo->setSeq(i + 1);
            memo->setMemoLabel(label.toStdString());
            memo->setDate(date.toStdString());
            memo->setTime("14:47:45");
            memo->setLength(i % 2 == 0 ? "0:3" : "12:34");
            source.memos.push_back(memo);
        }
        const DeviceProfile& device = DeviceProfile::current();
        TableView table;
        table.resize(int(device.screenWidthPoints), tablet ? 900 : 400);
        table.setRowHeight(tablet ? 90 : 60);
        table.setDataSource(&source);
        table.show();
        table.reloadData();
        auto* bar = table.findChild<QScrollBar*>("verticalScrollBar");
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->isVisible(), rows > 1);

        const auto cells = table.visibleCells();
        QVERIFY(!cells.isEmpty());
        for (TableViewCell* visible : cells) {
            auto* cell = qobject_cast<CustomizeCell*>(visible);
            QVERIFY(cell != nullptr);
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
            QCOMPARE(title.endsWith(kEllipsis), labelElided);
            const QString time = TextElision::shownText(cell->lblTime);
            if (timeElided >= 0)
                QCOMPARE(time.contains(kEllipsis), timeElided == 1);
            if (time.contains(kEllipsis)) { // the middle goes: both ends stay readable
                const QString full = cell->lblTime->text();
                QVERIFY2(time.startsWith(full.left(4)) && time.endsWith(full.right(4)),
                         qPrintable(time));
            }
            // The length is never cut, and never under the scroll bar.
            QCOMPARE(TextElision::shownText(cell->lblLength), cell->lblLength->text());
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
        const std::map<QString, std::function<double()>> measures = {
            {"record",
             [] {
                 // The frame is the layout's; the artwork drawn in it must fill it, as wide as
                 // its frame is, not stay at the artwork's own size.
                 Button button;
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
                 slider.setValue(0.5);
                 // The thumb's face is white; the tracks are not.
                 return double(widthLike(slider.grab().toImage(), Qt::white));
             }},
            {"deleteControl",
             [] {
                 TableViewCell cell;
                 cell.resize(int(DeviceProfile::current().screenWidthPoints), 60);
                 cell.setEditing(true);
                 return double(cell.findChild<QToolButton*>("deleteControl")->width());
             }},
            {"deleteConfirmation",
             [] {
                 TableView table;
                 MemoRows rows;
                 rows.tablet = DeviceProfile::current().idiom == UserInterfaceIdiom::Pad;
                 rows.memos.push_back(std::make_shared<MemoCellInfo>());
                 table.resize(int(DeviceProfile::current().screenWidthPoints), 300);
                 table.setDataSource(&rows);
                 table.show();
                 table.reloadData();
                 table.setEditing(true);
                 TableViewCell* cell = table.cellForRowAtIndexPath({0, 0});
                 QTest::mouseClick(cell->findChild<QToolButton*>("deleteControl"), Qt::LeftButton);
                 return double(cell->findChild<QPushButton*>("deleteConfirmationButton")->width());
             }},
            {"labelRow",
             [] {
                 SettingCustomizeCell cell;
                 cell.info = std::make_shared<LabelInfo>();
                 cell.info->setLabel("Lectures");
                 cell.showCell();
                 return cell.textLabel()->font().pointSizeF();
             }},
            {"rowHeight", [] { return double(TableView().rowHeight()); }},
            {"alertWidth",
             [] {
                 ApplicationWindow window;
                 NullDelegate delegate;
                 Application app(&delegate, &window);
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
        const auto& measure = measures.at(control);
        double phone = 0;
        double tablet = 0;
        {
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
        QVERIFY2(std::abs(tablet - phone * scale) <= 1.0 + phone * scale * 0.02,
                 qPrintable(QString("phone %1, tablet %2").arg(phone).arg(tablet)));
    }

    void resizedWindowKeepsTheAspectAndClicksReachTheirControl_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("as the device") << QSize(320, 568);
        QTest::newRow("twice") << QSize(640, 1136);
        QTest::newRow("wide, letterboxed") << QSize(900, 700);
        QTest::newRow("small") << QSize(200, 300);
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
        QCOMPARE(window.size(), windowSize.expandedTo(window.minimumSize()));

        const QRect area = window.screenArea();
        const double scale = window.screenScale();
        QCOMPARE(scale, std::min(window.width() / 320.0, window.height() / 568.0));
        QVERIFY(QRect(QPoint(), window.size()).contains(area));
        QVERIFY(area.width() == window.width() || area.height() == window.height());
        QVERIFY(std::abs(area.width() * 568.0 - area.height() * 320.0) <= 568.0);
        // Whatever the window, the device's screen keeps its size and its pictures are whole.
        QCOMPARE(window.screenView()->size(), QSize(320, 568));
        QCOMPARE(window.grabScreen().size(), QSize(320, 568));

        // A click where each button shows lands on that button, through the lens when scaled.
        auto* lens = window.findChild<ScreenLens*>("screenLens");
        QVERIFY(lens != nullptr);
        QCOMPARE(lens->isVisible(), scale != 1.0);
        QWidget* surface = lens->isVisible() ? static_cast<QWidget*>(lens) : scene.top;
        auto shownAt = [&](QPushButton* button) {
            const QPointF centre = QRectF(button->rect()).center();
            if (!lens->isVisible())
                return button->mapTo(surface, centre).toPoint();
            const QPointF onScreen = button->mapTo(window.screenView(), centre);
            return lens->fromScreen(onScreen).toPoint();
        };
        if (lens->isVisible()) {
            QTest::mouseClick(surface, Qt::LeftButton, {}, shownAt(scene.bottom));
            QTest::mouseClick(surface, Qt::LeftButton, {}, shownAt(scene.top));
            QCOMPARE(clicked, QStringList({"bottom", "top"}));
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
                QVERIFY2(lens->grab(shown).toImage() != before, qPrintable(button->objectName()));
            }
        } else {
            QTest::mouseClick(scene.bottom, Qt::LeftButton);
            QTest::mouseClick(scene.top, Qt::LeftButton);
            QCOMPARE(clicked, QStringList({"bottom", "top"}));
            QCOMPARE(window.screenView()->geometry(), area);
        }
    }

    void focusedButtonShowsARingInTheHighlightColour() {
        Scene scene(sceneLayout());
        ApplicationWindow& window = scene.window;
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QColor highlight = window.palette().color(QPalette::Highlight);
        QWidget* screen = window.screenView();
        // The band round the button, where the ring goes.
        const QRect button(scene.top->mapTo(screen, QPoint(0, 0)), scene.top->size());
        const QRect band = button.adjusted(-FocusRing::kWidth, -FocusRing::kWidth,
                                           FocusRing::kWidth, FocusRing::kWidth);
        auto ringPixels = [&] {
            QCoreApplication::processEvents();
            const QImage picture = window.grabScreen().toImage();
            return pixelsLike(picture, band, highlight) -
                   pixelsLike(picture, button.adjusted(2, 2, -2, -2), highlight);
        };

        scene.bottom->setFocus(Qt::TabFocusReason);
        const int unfocused = ringPixels();
        scene.top->setFocus(Qt::TabFocusReason);
        QVERIFY(scene.top->hasFocus());
        const int focused = ringPixels();
        // All round the button: at least its perimeter, once.
        QVERIFY2(focused - unfocused >= 2 * (button.width() + button.height()),
                 qPrintable(QString("%1 ring pixels focused, %2 not").arg(focused).arg(unfocused)));
        auto* ring = window.findChild<FocusRing*>("focusRing");
        QVERIFY(ring != nullptr);
        QCOMPARE(ring->ringed(), scene.top);

        // Focus from a click leaves no ring on a button.
        scene.bottom->setFocus(Qt::MouseFocusReason);
        QCOMPARE(ring->ringed(), nullptr);
        QCOMPARE(ringPixels(), unfocused);
    }
};

QTEST_MAIN(DesktopScreenTest)
#include "DesktopScreenTest.moc"
