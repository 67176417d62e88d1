/*
 * Drives the UI toolkit through real widgets and checks the results. initTestCase writes a
 * two-scene storyboard and its layouts to a temporary resources folder and registers the
 * controller class, so it must run before the scene tests. Every lifecycle call lands in the
 * shared gEvents list, and tests clear it before each step they compare. Other tests cover alert
 * keyboard and index handling, bundled images, user defaults stored under a temporary config home,
 * property list parsing, and a second launch handing its URL to a running instance.
 */
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Folders.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Button.h"
#include "platform/ui/Images.h"
#include "platform/ui/InstanceChannel.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>

using namespace tavrel;

namespace {

// Shared by every TraceController and by the screen key actions, and never cleared automatically,
// so each check clears it first.
QStringList gEvents;

// Records every lifecycle call as "<scene>.<call>".
class TraceController : public ViewController {
    Q_OBJECT
  public:
    void viewDidLoad() override { gEvents << sceneIdentifier() + ".viewDidLoad"; }
    void viewWillAppear(bool) override { gEvents << sceneIdentifier() + ".viewWillAppear"; }
    void viewWillDisappear(bool) override { gEvents << sceneIdentifier() + ".viewWillDisappear"; }
    void viewDidUnload() override { gEvents << sceneIdentifier() + ".viewDidUnload"; }
    // Logs the destination's scene too, so "prepare:Next->B" shows that B is instantiated before
    // prepare is called.
    void prepareForSegue(StoryboardSegue& segue, QObject*) override {
        gEvents << "prepare:" + segue.identifier + "->" +
                       segue.destinationViewController->sceneIdentifier();
    }
  public slots:
    // Named by the "action" property of a.ui's button; per the storyboard, Next leads from A to B.
    void actionNext() { performSegueWithIdentifier("Next", this); }
    // Bound to b.ui's button; the log names the sending button, then this scene dismisses itself
    // back to its presenter.
    void actionBack(QObject* sender) {
        gEvents << QString("back from ") + sender->objectName();
        dismissViewControllerAnimated(true);
    }
};

// Accepts launch and does nothing else, so Application can be built without app-specific setup.
class NullDelegate : public ApplicationDelegate {
  public:
    bool didFinishLaunchingWithOptions(Application*, const QVariantMap&) override { return true; }
};

// Logs each click as "<title>:<index>", for example "Notice:2".
class RecordingAlertDelegate : public AlertViewDelegate {
  public:
    void clickedButtonAtIndex(AlertView* alert, int index) override {
        clicked << alert->title() + ":" + QString::number(index);
    }
    QStringList clicked;
};

// A window showing the Trace storyboard's first scene, launched.
struct LaunchedTrace {
    // The root is set before launch so that launch shows scene A; window and delegate are declared
    // before app, so they exist when app takes their addresses.
    LaunchedTrace() {
        window.setRootViewController(
            Storyboard::storyboardWithName("Trace")->instantiateInitialViewController());
        app.launch({});
    }
    ApplicationWindow window;
    NullDelegate delegate;
    Application app{&delegate, &window};
};

// If open fails, QVERIFY records the failure and returns from this helper only.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Builds a Designer .ui document: a 320x480 widget named Scene holding one QPushButton with the
// given object name and a dynamic (stdset="0") "action" property naming the slot.
QByteArray layoutWithButton(const char* buttonName, const char* action) {
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>Scene</class>
<widget class="QWidget" name="Scene">
 <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>480</height></rect></property>
 <widget class="QPushButton" name=")") +
           buttonName + R"(">
  <property name="geometry"><rect><x>10</x><y>10</y><width>100</width><height>30</height></rect></property>
  <property name="action" stdset="0"><cstring>)" +
           action + R"(</cstring></property>
 </widget>
</widget></ui>)";
}

} // namespace

class ScreenToolkitTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir resources_;
    // Used as XDG_CONFIG_HOME so that user defaults are written under a temporary folder.
    QTemporaryDir home_;

  private slots:
    void initTestCase() {
        // Set before anything reads user defaults, which is why userDefaultsSurviveAReload finds
        // its file under config.
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        QDir(resources_.path()).mkpath("ui");
        // A is the initial scene, its Next segue leads to B, and B has no segues; both scenes use
        // TraceController, which is registered below.
        writeFile(resources_.filePath("ui/Trace.storyboard"), R"({
            "initialScene": "A",
            "scenes": {
              "A": {"class": "TraceController", "layout": "a.ui", "segues": {"Next": "B"}},
              "B": {"class": "TraceController", "layout": "b.ui", "segues": {}}
            }})");
        writeFile(resources_.filePath("ui/a.ui"), layoutWithButton("btnNext", "actionNext"));
        writeFile(resources_.filePath("ui/b.ui"), layoutWithButton("btnBack", "actionBack"));
        // storyboardWithName("Trace") resolves to ui/Trace.storyboard under this folder.
        Folders::setResourcesDirectory(resources_.path().toStdString());
        Storyboard::registerClass("TraceController", [] { return new TraceController; });
    }

    // Clears the path so nothing resolves into the temporary folder once it is removed.
    void cleanupTestCase() { Folders::setResourcesDirectory(""); }

    void seguesAndDismissalCallLifecycleInOrder() {
        ApplicationWindow window;
        NullDelegate delegate;
        Application app(&delegate, &window);
        Storyboard* board = Storyboard::storyboardWithName("Trace");
        QVERIFY(board != nullptr);
        gEvents.clear();
        window.setRootViewController(board->instantiateInitialViewController());
        app.launch({});
        // Clearing happened before the root was set, so these two entries are everything logged
        // from that point through launch.
        QCOMPARE(gEvents, QStringList({"A.viewDidLoad", "A.viewWillAppear"}));

        gEvents.clear();
        QTest::mouseClick(window.findChild<QPushButton*>("btnNext"), Qt::LeftButton);
        // prepare runs before B loads, and A hears that it will disappear only after B has loaded.
        QCOMPARE(gEvents, QStringList({"prepare:Next->B", "B.viewDidLoad", "A.viewWillDisappear",
                                       "B.viewWillAppear"}));
        ViewController* b = window.topViewController();
        QCOMPARE(b->sceneIdentifier(), QString("B"));
        QCOMPARE(b->presentingViewController(), window.rootViewController());
        QVERIFY(b->isVisible());

        gEvents.clear();
        // Becomes null once B is deleted, which shows that dismissal deletes the presented scene.
        QPointer<ViewController> gone = b;
        QTest::mouseClick(b->findChild<QPushButton*>("btnBack"), Qt::LeftButton);
        QCOMPARE(gEvents,
                 QStringList({"back from btnBack", "B.viewWillDisappear", "A.viewWillAppear"}));
        QCOMPARE(window.topViewController(), window.rootViewController());
        QVERIFY(window.rootViewController()->presentedViewController() == nullptr);
        // Runs the deleteLater calls queued during dismissal, so the pointer can be checked now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(gone.isNull());
    }

    void unknownSegueIsRefusedAndNothingIsPresented() {
        ApplicationWindow window;
        NullDelegate delegate;
        Application app(&delegate, &window);
        window.setRootViewController(
            Storyboard::storyboardWithName("Trace")->instantiateInitialViewController());
        // Returns false for a name absent from A's segues, and no scene is presented.
        QVERIFY(!window.rootViewController()->performSegueWithIdentifier("Nowhere", nullptr));
        QCOMPARE(window.topViewController(), window.rootViewController());
    }

    void memoryWarningUnloadsOnlyCoveredScreens() {
        LaunchedTrace launched;
        ApplicationWindow& window = launched.window;
        ViewController* a = window.rootViewController();
        // A is on top and visible, so the warning keeps its view.
        a->didReceiveMemoryWarning();
        QVERIFY(a->isViewLoaded()); // on screen: kept

        // After the segue A is covered by B; the warning now unloads A's view along with its child
        // widgets, including btnNext.
        a->performSegueWithIdentifier("Next", nullptr);
        gEvents.clear();
        a->didReceiveMemoryWarning();
        QCOMPARE(gEvents, QStringList({"A.viewDidUnload"}));
        QVERIFY(!a->isViewLoaded());
        QVERIFY(a->findChild<QPushButton*>("btnNext") == nullptr);

        gEvents.clear();
        // Uncovering A reloads its view before it appears, so viewDidLoad fires again and btnNext
        // is rebuilt.
        window.topViewController()->dismissViewControllerAnimated(false);
        // Shown again: loaded afresh before it appears.
        QVERIFY(a->isViewLoaded());
        QVERIFY(a->findChild<QPushButton*>("btnNext") != nullptr);
        QVERIFY(gEvents.contains("A.viewDidLoad"));
    }

    // A shown alert holds the keyboard against the screen's own keys: the focused button takes
    // Space and Enter; Esc answers only where "no" is harmless; the focus then goes back.
    void alertsAnswerTheKeyboard() {
        LaunchedTrace launched;
        ApplicationWindow& window = launched.window;
        ViewController* screen = window.rootViewController();
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Escape, Qt::Key_Return})
            screen->addKeyAction(key, [key] { gEvents << QString("screen key %1").arg(key); });
        window.activateWindow();
        // The focus checks below need the window to be the active one.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* next = window.findChild<QPushButton*>("btnNext");
        next->setFocus();

        struct Case {
            const char* what;
            QString cancel;
            QStringList others;
            Qt::Key key;
            int focused; // the button the alert gives the keyboard to
            int pressed; // -1: the key leaves the alert up
        };
        // Button indices put the cancel title at 0 and the other titles after it in order; in each
        // case the expected focus is the highest index, so in the Space case "Never" is 2.
        const Case cases[] = {
            {"Esc answers a notice", "OK", {}, Qt::Key_Escape, 0, 0},
            {"Esc presses Cancel, not an OK in the cancel slot",
             "OK",
             {"Cancel"},
             Qt::Key_Escape,
             1,
             1},
            {"Esc leaves a question whose No means something",
             "No",
             {"Yes"},
             Qt::Key_Escape,
             1,
             -1},
            {"Enter presses the focused button", "No", {"Yes"}, Qt::Key_Return, 1, 1},
            {"Space presses the focused button", "Later", {"Rate", "Never"}, Qt::Key_Space, 2, 2},
        };
        for (const Case& c : cases) {
            gEvents.clear();
            RecordingAlertDelegate answers;
            auto* alert = new AlertView(c.what, "Message", &answers, c.cancel, c.others);
            alert->show();
            // Showing the alert moves focus to the button named "alertButton<focused>".
            QCOMPARE(QApplication::focusWidget(),
                     alert->findChild<QPushButton*>(QString("alertButton%1").arg(c.focused)));
            QTest::keyClick(QApplication::focusWidget(), c.key);
            QVERIFY2(gEvents.isEmpty(), c.what); // the screen never heard the key
            if (c.pressed < 0) {
                QVERIFY2(answers.clicked.isEmpty() && alert->isVisibleAlert(), c.what);
                // Closes the alert left up, so the next case starts with no visible alert.
                alert->dismissWithClickedButtonIndex(0);
            } else {
                // For the Space case this expects "Space presses the focused button:2".
                QCOMPARE(answers.clicked, QStringList(QString("%1:%2").arg(c.what).arg(c.pressed)));
                QVERIFY2(AlertView::visibleAlerts().isEmpty(), c.what);
            }
            // Focus goes back to btnNext whether the key closed the alert or it was dismissed by
            // hand.
            QCOMPARE(QApplication::focusWidget(), next);
            // Deletes the closed alerts before the next case runs.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // With the alerts gone the screen's keys work again.
        QTest::keyClick(next, Qt::Key_Escape);
        // Only the screen's Esc action fires; its text holds the numeric value of Qt::Key_Escape.
        QCOMPARE(gEvents, QStringList(QString("screen key %1").arg(Qt::Key_Escape)));
    }

    void alertButtonsKeepTheirIndicesAndDoNotBlock() {
        RecordingAlertDelegate delegate;
        auto* alert =
            new AlertView("Notice", "This is Default Label", &delegate, "OK", {"Rate", "Never"});
        // Three buttons: the cancel button at 0 plus the two other titles.
        QCOMPARE(alert->numberOfButtons(), 3);
        QCOMPARE(alert->buttonTitleAtIndex(0), QString("OK"));
        QCOMPARE(alert->buttonTitleAtIndex(2), QString("Never"));
        alert->show(); // returns at once: nothing waits for the user
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        // Pressing index 2 reports "Notice:2" and closes the alert.
        QTest::mouseClick(alert->findChild<QPushButton*>("alertButton2"), Qt::LeftButton);
        QCOMPARE(delegate.clicked, QStringList({"Notice:2"}));
        QVERIFY(AlertView::visibleAlerts().isEmpty());

        // An empty cancel title gives a cancel index of -1, so "Ok" takes index 0.
        auto* noCancel = new AlertView("Alert", "x", &delegate, QString(), {"Ok"});
        QCOMPARE(noCancel->cancelButtonIndex(), -1);
        noCancel->show();
        // Dismissing from code still reports the index to the delegate.
        noCancel->dismissWithClickedButtonIndex(0);
        QCOMPARE(delegate.clicked.last(), QString("Alert:0"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void appImagesExistAndButtonsReportTheirImage() {
        // Uses the build's real images; the temporary folder is restored at the end so later tests
        // still find the storyboard.
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        for (const char* name :
             {"record_btn.png", "pause_btn.png", "start.png", "stop.png", "btn_check.png",
              "group_check.png", "sld_time_back.png", "sld_time_back1.png", "sld_time_thumb.png"}) {
            QVERIFY2(!Images::named(name).isNull(), name);
        }
        // An unknown name yields a null image.
        QVERIFY(Images::named("no_such_image.png").isNull());
        Button button;
        button.setImage("pause_btn.png");
        QCOMPARE(button.imageName(), QString("pause_btn.png"));
        QVERIFY(!button.icon().isNull());
        Folders::setResourcesDirectory(resources_.path().toStdString());
    }

    void userDefaultsSurviveAReload() {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // Under the fresh config home "repeat" is unset and reads as false.
        defaults.reload();
        QCOMPARE(defaults.boolForKey("repeat"), false);
        defaults.setBool(true, "repeat");
        // Still true after reload, so setBool reached the file checked below.
        defaults.reload();
        QCOMPARE(defaults.boolForKey("repeat"), true);
        QVERIFY(QFile::exists(home_.filePath("config/tavrel/tavrel.conf")));
    }

    void infoPropertyListIsRead() {
        const QString path = resources_.filePath("Info.plist");
        writeFile(path, R"(<?xml version="1.0"?><plist version="1.0"><dict>
            <key>UIMainStoryboardFile</key><string>MainStoryboard</string>
            <key>Count</key><integer>3</integer><key>On</key><true/>
            <key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>
            <array><string>db-abc</string></array></dict></array></dict></plist>)");
        // The file mixes a string, an integer, a true value, and an array of dicts holding an
        // array.
        const QVariantMap info = Bundle::readPropertyList(path).toMap();
        QCOMPARE(info.value("UIMainStoryboardFile").toString(), QString("MainStoryboard"));
        QCOMPARE(info.value("Count").toInt(), 3);
        QCOMPARE(info.value("On").toBool(), true);
        // Walks array, dict and array to reach the nested scheme string.
        QCOMPARE(info.value("CFBundleURLTypes")
                     .toList()
                     .first()
                     .toMap()
                     .value("CFBundleURLSchemes")
                     .toList()
                     .first()
                     .toString(),
                 QString("db-abc"));
        QString error;
        // Truncated XML must give an invalid result and fill in the error text.
        writeFile(path, "<plist><dict><key>x</key>");
        QVERIFY(!Bundle::readPropertyList(path, &error).isValid());
        QVERIFY(!error.isEmpty());
    }

    void secondLaunchHandsItsUrlToTheRunningOne() {
        // The process id in the name keeps concurrent test runs on separate channels.
        const QString name = "tavrel-test-" + QString::number(QCoreApplication::applicationPid());
        InstanceChannel running(name);
        QStringList received;
        QVERIFY(running.listen([&](const QString& url) { received << url; }));
        // The later launch waits for the running one's answer, which this loop gives: it sends
        // from a thread of its own, as from another process.
        std::future<bool> sent = std::async(std::launch::async, [&name] {
            InstanceChannel second(name);
            return second.sendToRunningInstance("db-abc://1/connect?oauth_token=x", 5000);
        });
        // QTRY_COMPARE runs the event loop until the URL arrives, which is what lets the listener
        // serve the other thread.
        QTRY_COMPARE(received, QStringList({"db-abc://1/connect?oauth_token=x"}));
        // Polls with a zero wait so the event loop keeps turning while the sender finishes.
        QTRY_VERIFY(sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(sent.get());
        // Nothing listens on this name, so the send fails after its short wait.
        InstanceChannel nobody("tavrel-test-nobody-" + name);
        QVERIFY(!nobody.sendToRunningInstance("x", 200));
    }
};

// Creates the QApplication and runs each private slot; the moc include is required because
// Q_OBJECT classes are declared in this .cpp.
QTEST_MAIN(ScreenToolkitTest)
#include "ScreenToolkitTest.moc"
