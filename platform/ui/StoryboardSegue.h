#pragma once

#include <QString>

namespace tavrel {

class ViewController;

// One named transition of a storyboard, handed to prepareForSegue before it runs.
struct StoryboardSegue {
    QString identifier;
    ViewController* sourceViewController = nullptr;
    ViewController* destinationViewController = nullptr;
};

} // namespace tavrel
