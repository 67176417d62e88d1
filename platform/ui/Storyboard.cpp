/*
 * Reads storyboards, JSON files of scenes and their segues, from the resources' ui folder and
 * keeps each one by name for the process. Screen classes are found through factories registered by
 * class name. Instantiating a scene looks up the scene, then its class's factory, and hands the
 * new controller its layout file and its storyboard and scene. performSegue uses the source
 * controller's scene to find the destination, builds it, lets the source prepare, and presents it.
 */
#include "Storyboard.h"

#include "ViewController.h"

#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace tavrel {

namespace {

QHash<QString, Storyboard::Factory>& classes() {
    // A function-local static is built on its first call, so classes can be registered from
    // anywhere, even during other static initialisation.
    static QHash<QString, Storyboard::Factory> map;
    return map;
}

std::map<QString, std::unique_ptr<Storyboard>>& loaded() {
    // Boards stay in this map and are never erased here, so the pointers storyboardWithName
    // returns stay valid.
    static std::map<QString, std::unique_ptr<Storyboard>> map;
    return map;
}

} // namespace

void Storyboard::registerClass(const QString& className, Factory factory) {
    // Registering a name again replaces its factory.
    classes().insert(className, std::move(factory));
}

Storyboard* Storyboard::storyboardWithName(const QString& name) {
    auto& cache = loaded();
    auto it = cache.find(name);
    // A failed load is not cached, so each later call tries the file again.
    if (it == cache.end()) {
        auto board = load(name);
        if (board == nullptr)
            return nullptr;
        it = cache.emplace(name, std::move(board)).first;
    }
    return it->second.get();
}

std::unique_ptr<Storyboard> Storyboard::load(const QString& name) {
    // The name "Main" is read from "<resources>/ui/Main.storyboard".
    const QString path =
        QString::fromStdString(Folders::resourcesDirectory()) + "/ui/" + name + ".storyboard";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platformLogAt(tavrel::LogLevel::Warning, "Could not find a storyboard named '%s' (%s)",
                      name.toUtf8().constData(), path.toUtf8().constData());
        return nullptr;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (!doc.isObject()) {
        platformLogAt(tavrel::LogLevel::Warning, "Could not read the storyboard '%s': %s",
                      name.toUtf8().constData(), error.errorString().toUtf8().constData());
        return nullptr;
    }
    auto board = std::make_unique<Storyboard>();
    board->name_ = name;
    const QJsonObject root = doc.object();
    // Missing keys read as empty strings and missing objects as empty ones; nothing is checked at
    // load, and a scene or class that is absent shows up only when instantiated.
    board->initialScene_ = root.value("initialScene").toString();
    const QJsonObject scenes = root.value("scenes").toObject();
    for (auto it = scenes.begin(); it != scenes.end(); ++it) {
        const QJsonObject s = it.value().toObject();
        Scene scene{s.value("class").toString(), s.value("layout").toString(), {}};
        const QJsonObject segues = s.value("segues").toObject();
        for (auto seg = segues.begin(); seg != segues.end(); ++seg)
            scene.segues.insert(seg.key(), seg.value().toString());
        board->scenes_.insert(it.key(), scene);
    }
    return board;
}

ViewController* Storyboard::instantiateInitialViewController() {
    return instantiateViewControllerWithIdentifier(initialScene_);
}

ViewController*
Storyboard::instantiateViewControllerWithIdentifier(const QString& sceneIdentifier) {
    auto scene = scenes_.constFind(sceneIdentifier);
    if (scene == scenes_.constEnd()) {
        platformLog("Storyboard '%s' doesn't contain a scene with identifier '%s'",
                    name_.toUtf8().constData(), sceneIdentifier.toUtf8().constData());
        return nullptr;
    }
    // The factory is looked up at each instantiation, so classes need only be registered before
    // then, not before loading.
    auto factory = classes().constFind(scene->className);
    if (factory == classes().constEnd()) {
        platformLog("Unknown class %s in storyboard '%s'", scene->className.toUtf8().constData(),
                    name_.toUtf8().constData());
        return nullptr;
    }
    // The caller owns the new controller.
    ViewController* controller = (*factory)();
    controller->setLayoutFile(scene->layout);
    // The scene identifier is what performSegue later reads back from the source to find its
    // segues.
    controller->setStoryboard(this, sceneIdentifier);
    return controller;
}

QString Storyboard::destinationOf(const QString& sceneIdentifier,
                                  const QString& segueIdentifier) const {
    auto scene = scenes_.constFind(sceneIdentifier);
    // An unknown scene or segue gives an empty string.
    return scene == scenes_.constEnd() ? QString() : scene->segues.value(segueIdentifier);
}

QStringList Storyboard::sceneIdentifiers() const {
    // The hash's order is arbitrary; sorting makes walks repeatable.
    QStringList identifiers = scenes_.keys();
    identifiers.sort();
    return identifiers;
}

QStringList Storyboard::segueIdentifiers(const QString& sceneIdentifier) const {
    auto scene = scenes_.constFind(sceneIdentifier);
    if (scene == scenes_.constEnd())
        return {};
    QStringList identifiers = scene->segues.keys();
    identifiers.sort();
    return identifiers;
}

bool Storyboard::performSegue(ViewController* source, const QString& identifier, QObject* sender) {
    // A controller not made from this storyboard has no scene here and so finds no segue.
    const QString destinationScene = destinationOf(source->sceneIdentifier(), identifier);
    if (destinationScene.isEmpty()) {
        platformLog("Receiver (%s) has no segue with identifier '%s'",
                    source->metaObject()->className(), identifier.toUtf8().constData());
        return false;
    }
    ViewController* destination = instantiateViewControllerWithIdentifier(destinationScene);
    if (destination == nullptr)
        return false;
    StoryboardSegue segue{identifier, source, destination};
    // The source prepares the destination before it is presented.
    source->prepareForSegue(segue, sender);
    source->presentViewController(destination, true);
    // The presentation is judged by whether the destination now names the source as its presenter.
    if (destination->presentingViewController() != source) {
        // Not presented (no window, or something already presented): don't leak it.
        delete destination;
        return false;
    }
    return true;
}

} // namespace tavrel
