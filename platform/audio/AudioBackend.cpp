/*
 * Holds the process's one audio device and chooses it from a text setting such as
 * "alsa:device=hw:1" or "virtual:rate=48000,input=tone:440". The text comes from the TAVREL_AUDIO
 * environment variable or from a direct configure() call. The first current() call installs from
 * the environment and falls back to a default ALSA device. Every install swaps the device under
 * backendMutex(), destroys the old one and resets the shared audio session. The ALSA-only calls
 * reach the installed device through a dynamic_cast and do nothing when another kind is installed.
 */
#include "AudioBackend.h"

#include "platform/audio/AlsaAudioDevice.h"
#include "platform/audio/AudioSessionCore.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/log/PlatformLog.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace tavrel {

namespace {

std::mutex& backendMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<AudioDevice>& installed() {
    static std::unique_ptr<AudioDevice> device;
    return device;
}
// Set only by installVirtual; installAlsa clears it, so it never points at a replaced device.
VirtualAudioDevice* gVirtual = nullptr;

void install(std::unique_ptr<AudioDevice> device, VirtualAudioDevice* asVirtual) {
    std::unique_ptr<AudioDevice> old;
    {
        std::lock_guard<std::mutex> lock(backendMutex());
        old = std::move(installed());
        installed() = std::move(device);
        gVirtual = asVirtual;
    }
    // The old device is destroyed after the lock is released, so its destructor never runs while
    // backendMutex() is held.
    old.reset();
    AudioSessionCore::shared().reset();
}

// "k=v,k=v"; a piece without '=' belongs to the value before it (a path with a comma).
bool splitOptions(const std::string& text, std::vector<std::pair<std::string, std::string>>* out,
                  std::string* error) {
    // The split keeps a comma inside a value. "device=hw:0,1" gives "device=hw:0", then "1" has no
    // '=' and is appended, making one pair device → "hw:0,1".
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string piece =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (piece.find('=') == std::string::npos && !pieces.empty())
            pieces.back() += "," + piece;
        else
            pieces.push_back(piece);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    for (const std::string& p : pieces) {
        // Empty text gives one empty piece, which is skipped here, so "" parses to no options and
        // succeeds.
        if (p.empty())
            continue;
        std::size_t eq = p.find('=');
        // A piece without '=' can reach here only as the first piece. "=x" fails because its key
        // would be empty.
        if (eq == std::string::npos || eq == 0) {
            if (error)
                *error = "expected key=value, got \"" + p + "\"";
            return false;
        }
        out->emplace_back(p.substr(0, eq), p.substr(eq + 1));
    }
    return true;
}

bool toNumber(const std::string& text, double* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The whole text must be a number. "48k" stops at 'k' and fails, and strtod accepts leading
    // spaces.
    if (*end != '\0')
        return false;
    *out = v;
    return true;
}

bool badValue(const std::string& key, const std::string& value, std::string* error) {
    if (error)
        *error = "bad value for " + key + ": \"" + value + "\"";
    return false;
}

} // namespace

AudioDevice* AudioDevice::current() {
    {
        std::lock_guard<std::mutex> lock(backendMutex());
        if (installed())
            return installed().get();
    }
    // The lock is released before this call because configure() installs through install(), which
    // takes the same non-recursive mutex.
    std::string error;
    if (!AudioBackend::configureFromEnvironment(&error))
        platformLog("TAVREL_AUDIO: %s; using ALSA", error.c_str());
    std::lock_guard<std::mutex> lock(backendMutex());
    // Checked again because the environment may have left nothing installed, either when it is
    // unset or when its text failed to parse.
    if (!installed())
        installed() = std::make_unique<AlsaAudioDevice>(AlsaConfig{});
    return installed().get();
}

AudioStream::~AudioStream() = default;
AudioDevice::~AudioDevice() = default;
float AudioDevice::outputVolume() {
    return volume_;
}
void AudioDevice::setOutputVolume(float volume) {
    volume_ = volume;
}

bool AudioBackend::parseVirtual(const std::string& options, VirtualAudioConfig* out,
                                std::string* error) {
    // The parse fills a local config and writes *out only after every option is accepted, so a
    // failed parse leaves *out untouched. Options the text does not name keep VirtualAudioConfig's
    // defaults.
    VirtualAudioConfig c;
    std::vector<std::pair<std::string, std::string>> kv;
    if (!splitOptions(options, &kv, error))
        return false;
    for (const auto& [key, value] : kv) {
        double n = 0;
        if (key == "rate") {
            // Written as !(in range) so that a "nan" from strtod fails as well.
            if (!toNumber(value, &n) || !(n >= 1000 && n <= 768000))
                return badValue(key, value, error);
            c.sampleRate = n;
        } else if (key == "channels" || key == "outchannels") {
            if (!toNumber(value, &n) || n < 1 || n > 16 || n != static_cast<int>(n))
                return badValue(key, value, error);
            (key == "channels" ? c.inputChannels : c.outputChannels) = static_cast<UInt32>(n);
        } else if (key == "input") {
            if (value == "silence") {
                c.input = VirtualAudioConfig::Input::Silence;
            } else if (value == "tone") {
                c.input = VirtualAudioConfig::Input::Tone;
            } else if (value.rfind("tone:", 0) == 0) {
                if (!toNumber(value.substr(5), &n) || !(n > 0 && n < 100000))
                    return badValue(key, value, error);
                c.input = VirtualAudioConfig::Input::Tone;
                c.toneFrequency = n;
            } else if (value.rfind("file:", 0) == 0 && value.size() > 5) {
                c.input = VirtualAudioConfig::Input::File;
                c.inputFile = value.substr(5);
            } else {
                return badValue(key, value, error);
            }
        } else if (key == "amplitude") {
            if (!toNumber(value, &n) || !(n >= 0 && n <= 1))
                return badValue(key, value, error);
            c.toneAmplitude = n;
        } else if (key == "loop" || key == "available") {
            if (value != "0" && value != "1")
                return badValue(key, value, error);
            (key == "loop" ? c.loopInputFile : c.inputAvailable) = value == "1";
        } else if (key == "output") {
            if (value == "none")
                c.outputFile.clear();
            else if (value.rfind("file:", 0) == 0 && value.size() > 5)
                c.outputFile = value.substr(5);
            else
                return badValue(key, value, error);
        } else if (key == "clock") {
            if (value == "realtime")
                c.clock = VirtualAudioConfig::Clock::RealTime;
            else if (value == "stepped")
                c.clock = VirtualAudioConfig::Clock::Stepped;
            else
                return badValue(key, value, error);
        } else if (key == "period") {
            if (!toNumber(value, &n) || n < 16 || n > 65536 || n != static_cast<int>(n))
                return badValue(key, value, error);
            c.periodFrames = static_cast<UInt32>(n);
        } else if (key == "failafter") {
            // Only whole numbers from 0 to 1e12 pass, since n must survive the round trip through
            // uint64_t unchanged.
            if (!toNumber(value, &n) || n < 0 || n > 1e12 ||
                n != static_cast<double>(static_cast<std::uint64_t>(n)))
                return badValue(key, value, error);
            c.failAfterPeriods = static_cast<std::uint64_t>(n);
        } else {
            if (error)
                *error = "unknown virtual audio option \"" + key + "\"";
            return false;
        }
    }
    *out = c;
    return true;
}

bool AudioBackend::parseAlsa(const std::string& options, AlsaConfig* out, std::string* error) {
    AlsaConfig c;
    std::vector<std::pair<std::string, std::string>> kv;
    if (!splitOptions(options, &kv, error))
        return false;
    for (const auto& [key, value] : kv) {
        double n = 0;
        if (key == "device") {
            // A later "capture=" or "playback=" overrides its half, because options apply in text
            // order.
            c.captureDevice = c.playbackDevice = value;
        } else if (key == "capture") {
            c.captureDevice = value;
        } else if (key == "playback") {
            c.playbackDevice = value;
        } else if (key == "rate") {
            if (!toNumber(value, &n) || !(n >= 1000 && n <= 768000))
                return badValue(key, value, error);
            c.rate = n;
        } else if (key == "channels") {
            if (!toNumber(value, &n) || n < 1 || n > 16 || n != static_cast<int>(n))
                return badValue(key, value, error);
            c.channels = static_cast<unsigned>(n);
        } else {
            if (error)
                *error = "unknown ALSA audio option \"" + key + "\"";
            return false;
        }
        // Checked after the key is handled, so "capture=" fails here, while an unknown key has
        // already failed above.
        if (value.empty())
            return badValue(key, value, error);
    }
    *out = c;
    return true;
}

bool AudioBackend::configure(const std::string& text, std::string* error) {
    // Only the first ':' splits kind from options. "alsa" alone has empty options and installs the
    // default ALSA settings.
    std::string kind = text.substr(0, text.find(':'));
    std::string options =
        text.find(':') == std::string::npos ? "" : text.substr(text.find(':') + 1);
    if (kind == "alsa") {
        AlsaConfig c;
        if (!parseAlsa(options, &c, error))
            return false;
        installAlsa(c);
        return true;
    }
    if (kind == "virtual") {
        VirtualAudioConfig c;
        if (!parseVirtual(options, &c, error))
            return false;
        installVirtual(c);
        return true;
    }
    if (error)
        *error = "unknown audio backend \"" + kind + "\" (expected alsa or virtual)";
    return false;
}

bool AudioBackend::configureFromEnvironment(std::string* error) {
    const char* value = std::getenv("TAVREL_AUDIO");
    // Unset or empty counts as success and installs nothing, which leaves current() to install its
    // default.
    if (!value || !*value)
        return true;
    return configure(value, error);
}

void AudioBackend::installAlsa(const AlsaConfig& config) {
    install(std::make_unique<AlsaAudioDevice>(config), nullptr);
}

VirtualAudioDevice& AudioBackend::installVirtual(const VirtualAudioConfig& config) {
    auto device = std::make_unique<VirtualAudioDevice>(config);
    VirtualAudioDevice* raw = device.get();
    install(std::move(device), raw);
    // The reference stays valid only until the next install replaces and destroys this device.
    return *raw;
}

bool AudioBackend::setCaptureDevice(const std::string& name) {
    // backendMutex() stays held across the device call, which takes the device's own mutex, so the
    // device cannot be replaced during the call.
    std::lock_guard<std::mutex> lock(backendMutex());
    auto* alsa = dynamic_cast<AlsaAudioDevice*>(installed().get());
    // False when nothing is installed or a virtual device is. Unlike current(), this never
    // installs a default.
    if (alsa == nullptr)
        return false;
    alsa->setCaptureDevice(name);
    return true;
}

std::string AudioBackend::captureDevice() {
    std::lock_guard<std::mutex> lock(backendMutex());
    auto* alsa = dynamic_cast<AlsaAudioDevice*>(installed().get());
    return alsa != nullptr ? alsa->captureDevice() : std::string();
}

VirtualAudioDevice* AudioBackend::virtualDevice() {
    std::lock_guard<std::mutex> lock(backendMutex());
    return gVirtual;
}

// Gives an empty name when nothing has been installed yet, and never triggers the default install.
std::string AudioBackend::currentName() {
    std::lock_guard<std::mutex> lock(backendMutex());
    return installed() ? installed()->name() : std::string();
}

} // namespace tavrel
