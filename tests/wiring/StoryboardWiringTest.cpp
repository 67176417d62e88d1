// Layouts and screen classes meet only by name: a control's "action", the outlets the code looks
// up, the segues it performs. A rename on one side compiles and loads fine and leaves a click
// doing nothing, so every scene of every storyboard, on the device that shows it, and every cell
// layout is checked here by name.

#include "tests/app/AppEnvironment.h"

#include "Classes/AddViewController.h"
#include "Classes/CustomizeCell.h"
#include "Classes/RecordViewController.h"
#include "Classes/Screens.h"
#include "Classes/SettingCustomizeCell.h"
#include "Classes/SettingViewController.h"
#include "Classes/TimeSettingViewController.h"
#include "Classes/VoiceMemoListViewController.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoLibrary.h"
#include "meters/AQLevelMeter.h"
#include "platform/ads/AdBannerView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/ViewController.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace tavrel;

namespace {

// A name the code looks up and the type it casts the result to. The outlet counts as present only
// when some child with that name casts to this type.
struct Outlet {
    QString name;
    const QMetaObject* type;
};

// What each class's code looks up by name: outlets (outlet<T>, findChild<T*>) and the segues it
// performs. Keep it in step with Classes/*.cpp; a screen class missing here fails its scenes.
struct Lookups {
    // Compared by pointer in lookupsOf and by className() in lookupsNamed, so each row needs the
    // class's own staticMetaObject.
    const QMetaObject* owner;
    QList<Outlet> outlets;
    // Segue identifiers the class performs. Every scene shown with this class must offer each of
    // them, not just one scene.
    QStringList segues;
};

// Built once, on first call, as a function-local static. The pointers that lookupsOf and
// lookupsNamed return into it therefore stay valid for the whole run.
const QList<Lookups>& lookupTable() {
    static const QList<Lookups> table = {
        {&RecordViewController::staticMetaObject,
         {{"btnRecord", &Button::staticMetaObject},
          {"lvlMeter_in", &AQLevelMeter::staticMetaObject},
          {"sldVolume", &Slider::staticMetaObject},
          {"ivVolumeState", &ImageView::staticMetaObject},
          {"adView", &AdBannerView::staticMetaObject},
          {"passedTime", &QLabel::staticMetaObject},
          {"fileDescription", &QLabel::staticMetaObject}},
         {"VoiceMemos"}},
        {&VoiceMemoListViewController::staticMetaObject,
         {{"tableView", &TableView::staticMetaObject},
          {"btnEdit", &QPushButton::staticMetaObject},
          {"activityIndicator", &ActivityIndicatorView::staticMetaObject},
          {"m_progress", &Slider::staticMetaObject},
          {"timerLabel", &QLabel::staticMetaObject}},
         {"Setting", "TimeSetting"}},
        {&SettingViewController::staticMetaObject,
         {{"tableView", &TableView::staticMetaObject}, {"btnEdit", &QPushButton::staticMetaObject}},
         {"AddView"}},
        {&AddViewController::staticMetaObject, {{"textField", &QLineEdit::staticMetaObject}}, {}},
        {&TimeSettingViewController::staticMetaObject,
         {{"btnRepeat", &Button::staticMetaObject}},
         {}},
        {&CustomizeCell::staticMetaObject,
         {{"btnCheck", &Button::staticMetaObject},
          {"lblID", &QLabel::staticMetaObject},
          {"lblMeeting", &QLabel::staticMetaObject},
          {"lblTime", &QLabel::staticMetaObject},
          {"lblLength", &QLabel::staticMetaObject}},
         {}},
        // Shows its text in the cell's own label and image view: nothing from the layout.
        {&SettingCustomizeCell::staticMetaObject, {}, {}},
    };
    return table;
}

// Matches the exact meta-object only. A subclass of a listed screen gets nullptr and fails as
// missing from the table; it does not inherit its base's row.
const Lookups* lookupsOf(const QMetaObject* meta) {
    for (const Lookups& lookups : lookupTable()) {
        if (lookups.owner == meta)
            return &lookups;
    }
    return nullptr;
}

// Compares against the name moc records, which includes the namespace. cellWiring_data passes
// "tavrel::CustomizeCell" for that reason; a bare "CustomizeCell" would find nothing.
const Lookups* lookupsNamed(const QByteArray& className) {
    for (const Lookups& lookups : lookupTable()) {
        if (className == lookups.owner->className())
            return &lookups;
    }
    return nullptr;
}

// The name feeds DeviceProfile::named and the device column; storyboard is the name handed to
// Storyboard::storyboardWithName.
struct Device {
    const char* name;
    const char* storyboard;
};

// The storyboard each device shows: main.cpp takes it from Info.plist by idiom, and
// MemoAppDelegate swaps in the 568h one on tall phones.
const Device kDevices[] = {
    {"phone", "MainStoryboard"},
    {"phone-568h", "MainStoryboard_568h"},
    {"tablet", "MainStoryboard_iPad"},
};

// Outlets that `root->findChild<T*>(name)`, the code's own lookup, would not find.
QStringList missingOutlets(const QObject* root, const Lookups& lookups) {
    QStringList problems;
    for (const Outlet& outlet : lookups.outlets) {
        // findChildren searches recursively, and several children may share a name. One match of
        // the wanted type is enough: a QWidget and a TableView both named "tableView" still pass
        // the TableView outlet.
        const QList<QObject*> named = root->findChildren<QObject*>(outlet.name);
        if (std::any_of(named.begin(), named.end(),
                        [&](QObject* object) { return outlet.type->cast(object) != nullptr; }))
            continue;
        // An empty match means the name is absent. Otherwise only the first same-named child's
        // class goes into the message, even when others exist.
        if (named.isEmpty())
            problems << QString("outlet '%1' (%2) is not in the layout")
                            .arg(outlet.name, outlet.type->className());
        else
            problems << QString("outlet '%1' is a %2, the code wants a %3")
                            .arg(outlet.name, named.first()->metaObject()->className(),
                                 outlet.type->className());
    }
    return problems;
}

// Controls under `content` whose action no click or move reaches, resolved as connectActions
// does it.
QStringList unreachableActions(ViewController* screen, QWidget* content) {
    QStringList problems;
    // Recursive, so controls inside nested containers and group boxes are checked as well as
    // top-level ones.
    const auto controls = content->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        const QByteArray action = control->property("action").toByteArray();
        // A missing property converts to an empty QByteArray, so unwired controls and ones with an
        // empty action are both skipped.
        if (action.isEmpty())
            continue;
        const QString what = QString("control '%1' has action '%2'")
                                 .arg(control->objectName(), QString::fromLatin1(action));
        // connectActions only listens to buttons, sliders and combo boxes.
        if (qobject_cast<QAbstractButton*>(control) == nullptr &&
            qobject_cast<QAbstractSlider*>(control) == nullptr &&
            qobject_cast<QComboBox*>(control) == nullptr) {
            problems << what + QString(", but a %1 sends no actions")
                                   .arg(control->metaObject()->className());
            continue;
        }
        // Whatever the layout stores, including an empty string, goes to actionTarget unchanged.
        // Only a null result counts as a missing target.
        const QString targetName = control->property("target").toString();
        QObject* target = screen->actionTarget(targetName);
        if (target == nullptr) {
            problems << what + QString(", but its target '%1' does not exist").arg(targetName);
            continue;
        }
        // An invalid QMetaMethod means neither method form exists on the target, so the click
        // would reach nothing.
        if (!ViewController::resolveAction(target, action).isValid())
            problems << what + QString(", but %1 has no method %2(QObject*) or %2()")
                                   .arg(target->metaObject()->className(),
                                        QString::fromLatin1(action));
    }
    return problems;
}

// Nothing reads "action" inside cells: cells connect their controls in awakeFromLayout.
QStringList actionsInCell(const TableViewCell* cell) {
    // Unlike unreachableActions, any non-empty action fails here whatever the control's type,
    // since no cell code reads the property.
    QStringList problems;
    const auto controls = cell->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        const QByteArray action = control->property("action").toByteArray();
        if (!action.isEmpty())
            problems << QString("control '%1' has action '%2', which nothing in a cell sends; "
                                "connect it in awakeFromLayout")
                            .arg(control->objectName(), QString::fromLatin1(action));
    }
    return problems;
}

// The layout's top widget, which loadView puts in the screen's box.
QWidget* contentOf(const ViewController* screen) {
    // Takes the first item of the screen's layout. The result is nullptr when there is no layout,
    // when the layout is empty, or when that item is a spacer or nested layout rather than a
    // widget.
    QLayout* box = screen->layout();
    return box != nullptr && box->count() > 0 ? box->itemAt(0)->widget() : nullptr;
}

// Puts the location first and each problem on its own indented line, as in "MainStoryboard / X:\n
// outlet 'a' ...". Callers use the UTF-8 temporary inside the QVERIFY2 expression, which keeps it
// alive long enough.
QByteArray report(const QString& where, const QStringList& problems) {
    return (where + ":\n    " + problems.join("\n    ")).toUtf8();
}

// Loads the screen's view once its layout has every outlet the code looks up: viewDidLoad may
// dereference a missing one, and the report should name it rather than crash.
void loadViewSafely(ViewController* screen, const Lookups& lookups, const QString& where) {
    // Loading into a throwaway widget lets the outlets be checked before the screen's own view,
    // and so its viewDidLoad, ever runs.
    QWidget holder; // stands where the screen holds its layout
    // A failing QVERIFY2 returns from this helper only, not from the test function. Callers must
    // check QTest::currentTestFailed() afterwards.
    QVERIFY2(LayoutLoader::load(screen->layoutFile(), &holder) != nullptr,
             qPrintable(where + ": the layout does not load"));
    const QStringList problems = missingOutlets(&holder, lookups);
    QVERIFY2(problems.isEmpty(), report(where, problems).constData());
    // Reached only when every listed outlet was found. This makes the screen load its own layout,
    // the one contentOf later reads.
    screen->view();
}

} // namespace

class StoryboardWiringTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before all rows. Resources must be located and screen classes registered before
    // any storyboard can load or instantiate a scene by class.
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    // One row per kDevices entry, tagged by device name, e.g. "phone-568h" paired with
    // "MainStoryboard_568h".
    void initialSceneIsTheRecordScreen_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("storyboard");
        for (const Device& device : kDevices)
            QTest::newRow(device.name) << device.name << device.storyboard;
    }

    // MemoAppDelegate takes the window's root as the record screen it stops on going away.
    void initialSceneIsTheRecordScreen() {
        QFETCH(QString, device);
        QFETCH(QString, storyboard);
        // An unknown device name fails the row before any environment is built. The env object
        // then lives until the row ends, covering every load below.
        const auto profile = DeviceProfile::named(device.toStdString());
        QVERIFY2(profile.has_value(), qPrintable("no device named " + device));
        testing::AppEnvironment env(*profile);
        Storyboard* board = Storyboard::storyboardWithName(storyboard);
        QVERIFY2(board != nullptr, qPrintable(storyboard + " does not load"));
        // Owning the root means it is deleted even when a later QVERIFY2 returns early.
        std::unique_ptr<ViewController> root(board->instantiateInitialViewController());
        QVERIFY2(root != nullptr, qPrintable(storyboard + ": the initial scene does not exist"));
        QVERIFY2(qobject_cast<RecordViewController*>(root.get()) != nullptr,
                 qPrintable(QString("%1: the initial scene '%2' is a %3")
                                .arg(storyboard, root->sceneIdentifier(),
                                     root->metaObject()->className())));
    }

    // Rows are built outside any AppEnvironment, loading each storyboard only to list its scene
    // identifiers. Each row is tagged device/storyboard/scene.
    void sceneWiring_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("storyboard");
        QTest::addColumn<QString>("scene");
        for (const Device& device : kDevices) {
            Storyboard* board = Storyboard::storyboardWithName(device.storyboard);
            // A storyboard that fails to load also yields an empty list. It gets the single
            // empty-scene row, which sceneWiring fails at the load check before reaching the scene
            // check.
            QStringList scenes = board != nullptr ? board->sceneIdentifiers() : QStringList();
            // An empty scene name keeps a row for a storyboard that lost its scenes, to fail.
            if (scenes.isEmpty())
                scenes << QString();
            for (const QString& scene : scenes)
                QTest::addRow("%s/%s/%s", device.name, device.storyboard, qPrintable(scene))
                    << device.name << device.storyboard << scene;
        }
    }

    void sceneWiring() {
        QFETCH(QString, device);
        QFETCH(QString, storyboard);
        QFETCH(QString, scene);
        const auto profile = DeviceProfile::named(device.toStdString());
        QVERIFY2(profile.has_value(), qPrintable("no device named " + device));
        testing::AppEnvironment env(*profile);
        Storyboard* board = Storyboard::storyboardWithName(storyboard);
        QVERIFY2(board != nullptr, qPrintable(storyboard + " does not load"));
        // Checked after the load so that a storyboard which does not load is reported as such, not
        // as having no scenes.
        QVERIFY2(!scene.isEmpty(), qPrintable(storyboard + " has no scenes"));

        std::unique_ptr<ViewController> screen(
            board->instantiateViewControllerWithIdentifier(scene));
        // Grows as more becomes known. Class name and layout file are appended only once the
        // screen exists, e.g. "MainStoryboard / S (tavrel::RecordViewController, file)".
        QString where = storyboard + " / " + scene;
        QVERIFY2(screen != nullptr, qPrintable(where + ": its class is not registered"));
        where += QString(" (%1, %2)").arg(screen->metaObject()->className(), screen->layoutFile());
        // A registered class with no table row fails here. Without a row there is no outlet list
        // to check the layout against.
        const Lookups* lookups = lookupsOf(screen->metaObject());
        QVERIFY2(lookups != nullptr, qPrintable(where + ": the class is missing from the table"));

        loadViewSafely(screen.get(), *lookups, where);
        // Stops the row after a failure inside loadViewSafely. Without it, a missing outlet or
        // unloaded layout would go on to contentOf and report a second, misleading failure.
        if (QTest::currentTestFailed())
            return;
        QWidget* content = contentOf(screen.get());
        QVERIFY2(content != nullptr, qPrintable(where + ": the view has no content"));
        // Action and both kinds of segue problems are collected and reported together in one
        // failure, so a single run shows every broken name in the scene.
        QStringList problems = unreachableActions(screen.get(), content);

        // An empty destination is taken to mean the scene lacks a segue the class's code performs.
        for (const QString& segue : lookups->segues) {
            if (board->destinationOf(scene, segue).isEmpty())
                problems
                    << QString("the code performs segue '%1', which the scene lacks").arg(segue);
        }
        // The reverse direction: every segue the scene declares must name an existing scene,
        // including segues the code never performs.
        const QStringList scenes = board->sceneIdentifiers();
        for (const QString& segue : board->segueIdentifiers(scene)) {
            const QString destination = board->destinationOf(scene, segue);
            if (!scenes.contains(destination))
                problems << QString("segue '%1' leads to '%2', which is not a scene")
                                .arg(segue, destination);
        }
        QVERIFY2(problems.isEmpty(), report(where, problems).constData());
    }

    // Two cells times three variants gives six rows, e.g. "phone/CustomizeCell.ui",
    // "phone-568h/CustomizeCell.ui" and "tablet/CustomizeCell-iPad.ui".
    void cellWiring_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArray>("cellClass");
        QTest::addColumn<QString>("scene");
        const struct {
            const char* name;
            const char* cellClass;
            const char* scene;
        } cells[] = {
            {"CustomizeCell", "tavrel::CustomizeCell", "VoiceMemoList"},
            {"SettingCustomizeCell", "tavrel::SettingCustomizeCell", "Setting"},
        };
        // Screens pick the variant by idiom.
        const struct {
            const char* device;
            const char* suffix;
        } variants[] = {{"phone", ""}, {"phone-568h", ""}, {"tablet", "-iPad"}};
        for (const auto& cell : cells) {
            for (const auto& variant : variants) {
                // The name, then the suffix, then ".ui": "SettingCustomizeCell" with "-iPad" gives
                // "SettingCustomizeCell-iPad.ui", while both phone variants share the unsuffixed
                // file.
                const QString layout = QString("%1%2.ui").arg(cell.name, variant.suffix);
                QTest::addRow("%s/%s", variant.device, qPrintable(layout))
                    << variant.device << layout << QByteArray(cell.cellClass) << cell.scene;
            }
        }
    }

    // Checks the layout file on its own first, then that the screen named in the row hands its
    // table a cell built from that same layout on this device.
    void cellWiring() {
        QFETCH(QString, device);
        QFETCH(QString, layout);
        QFETCH(QByteArray, cellClass);
        QFETCH(QString, scene);
        const auto profile = DeviceProfile::named(device.toStdString());
        QVERIFY2(profile.has_value(), qPrintable("no device named " + device));
        testing::AppEnvironment env(*profile);
        // Looks the cell class up by its qualified name, because no cell instance exists yet to
        // take a meta-object from.
        const Lookups* lookups = lookupsNamed(cellClass);
        QVERIFY2(lookups != nullptr, (cellClass + " is missing from the table").constData());

        // The layout itself, loaded the way the screens load it.
        std::unique_ptr<TableViewCell> cell(TableViewCell::loadFromLayout(layout));
        QVERIFY2(cell != nullptr, qPrintable(layout + " does not load as a table cell"));
        // cast accepts the listed class or any subclass of it.
        QVERIFY2(lookups->owner->cast(cell.get()) != nullptr,
                 qPrintable(QString("%1: the cell is a %2, its screen wants a %3")
                                .arg(layout, cell->metaObject()->className(),
                                     QString::fromLatin1(cellClass))));
        // Outlet and action problems for the cell are joined into one report.
        QStringList problems = missingOutlets(cell.get(), *lookups) + actionsInCell(cell.get());
        QVERIFY2(problems.isEmpty(), report(layout, problems).constData());

        // And the cell the screen hands its table on this device is that layout.
        const char* storyboard = nullptr;
        // Maps the device back to its storyboard through kDevices. A device name not in the table
        // leaves it null and fails the QVERIFY below.
        for (const Device& d : kDevices) {
            if (device == d.name)
                storyboard = d.storyboard;
        }
        QVERIFY(storyboard != nullptr);
        Storyboard* board = Storyboard::storyboardWithName(storyboard);
        // On failure the message is only the storyboard's name.
        QVERIFY2(board != nullptr, storyboard);
        std::unique_ptr<ViewController> screen(
            board->instantiateViewControllerWithIdentifier(scene));
        const QString where = QString("%1 / %2 on %3").arg(storyboard, scene, device);
        QVERIFY2(screen != nullptr, qPrintable(where + ": no such scene"));
        const Lookups* screenLookups = lookupsOf(screen->metaObject());
        QVERIFY2(screenLookups != nullptr,
                 qPrintable(where + ": the class is missing from the table"));
        loadViewSafely(screen.get(), *screenLookups, where);
        if (QTest::currentTestFailed())
            return;
        // The label screen makes its "None" row itself; the memo list needs a memo.
        if (auto* list = qobject_cast<VoiceMemoListViewController*>(screen.get())) {
            MemoCellInfo memo;
            memo.setDate("2013_05_01");
            memo.setTime("10:00:01");
            memo.setMemoLabel("None");
            memo.setFile(Folders::documentsDirectory() + "/memo1.caf");
            gDataManager->addCellInfo(&memo);
            list->getCellListFromDB(MemoLibrary::kMemosNewestFirst);
            QCOMPARE(int(list->cellInfoList().size()), 1);
        }
        // dynamic_cast reaches the data-source interface through the C++ class hierarchy of the
        // screen.
        auto* source = dynamic_cast<TableViewDataSource*>(screen.get());
        auto* table = screen->outlet<TableView>("tableView");
        QVERIFY(source != nullptr && table != nullptr);
        // Index path {0, 0} is the first row of the first section. The returned cell is owned here
        // and deleted at the end of the row.
        std::unique_ptr<TableViewCell> shown(source->cellForRowAtIndexPath(table, {0, 0}));
        QVERIFY2(shown != nullptr, qPrintable(where + ": the screen made no cell"));
        // Identity is judged by objectName and minimumSize, both set by the layout. A cell built
        // from the other device variant, with a different name or size, fails.
        QVERIFY2(shown->objectName() == cell->objectName() &&
                     shown->minimumSize() == cell->minimumSize(),
                 qPrintable(QString("%1: the cell shown (%2) is not %3 (%4)")
                                .arg(where, shown->objectName(), layout, cell->objectName())));
    }
};

QTEST_MAIN(StoryboardWiringTest)
#include "StoryboardWiringTest.moc"
