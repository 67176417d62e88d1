#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavrel {

class ViewController;

// A set of scenes (screen class plus layout) and the named segues between them, read from
// "<name>.storyboard" in the resources' ui folder.
//
//   { "initialScene": "Record",
//     "scenes": { "Record": { "class": "RecordViewController",
//                             "layout": "MainStoryboard/RecordViewController.ui",
//                             "segues": { "VoiceMemos": "VoiceMemoList" } } } }
class Storyboard {
  public:
    using Factory = std::function<ViewController*()>;

    // Screen classes are registered by name before any storyboard instantiates them.
    static void registerClass(const QString& className, Factory factory);

    // The loaded storyboard of that name (kept for the life of the process), or null.
    static Storyboard* storyboardWithName(const QString& name);

    QString name() const { return name_; }
    ViewController* instantiateInitialViewController();
    ViewController* instantiateViewControllerWithIdentifier(const QString& sceneIdentifier);

    // Instantiates the destination, lets the source prepare, and presents it modally.
    bool performSegue(ViewController* source, const QString& identifier, QObject* sender);

    QString destinationOf(const QString& sceneIdentifier, const QString& segueIdentifier) const;

    // Sorted identifiers, for checks that walk a whole storyboard.
    QStringList sceneIdentifiers() const;
    QStringList segueIdentifiers(const QString& sceneIdentifier) const;

  private:
    struct Scene {
        QString className;
        QString layout;
        QHash<QString, QString> segues;
    };

    static std::unique_ptr<Storyboard> load(const QString& name);

    QString name_;
    QString initialScene_;
    QHash<QString, Scene> scenes_;
};

} // namespace tavrel
