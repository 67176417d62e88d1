#pragma once

#include <string>

namespace tavrel {

// The shared audio session as an object: category and activation over the session layer.
class AudioSessionObject {
  public:
    static AudioSessionObject& sharedInstance();

    static constexpr const char* kCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

    // False, with *error set, when the session refuses.
    bool setCategory(const std::string& category, std::string* error = nullptr);
    bool setActive(bool active, std::string* error = nullptr);
};

} // namespace tavrel
