#pragma once

namespace tavrel {

// Makes the app's screen classes known to the storyboards by name.
void registerScreens();

} // namespace tavrel
