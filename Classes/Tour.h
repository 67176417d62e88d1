#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace tavrel {

class ApplicationWindow;

// Walks through the app as a new user would (record, file, list, play, repeat, labels) and
// saves a picture of each screen to a folder, then quits. Used to make the documentation's
// screenshots with the app itself.
class Tour : public QObject {
    Q_OBJECT
  public:
    Tour(ApplicationWindow* window, const QString& folder, QObject* parent = nullptr);

    void start();

  private:
    void step();
    void shoot(const QString& name);

    ApplicationWindow* window_;
    QString folder_;
    std::vector<std::pair<int, std::function<void()>>> steps_;
    std::size_t next_ = 0;
};

} // namespace tavrel
