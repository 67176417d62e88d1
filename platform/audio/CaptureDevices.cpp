/*
 * Lists the ALSA capture devices a person can choose as a microphone, and checks a saved choice.
 * list adds in order: "default", each card's capture devices as plughw names, and the sound
 * server's sources as quoted pulse PCM names. Then come the PCMs in the user's own ALSA files that
 * open for capture and, on request, the remaining ALSA name hints. DeviceList keeps first-seen
 * order and drops repeated names. libpulse is loaded with dlopen once per process and queried
 * under a one-second deadline. resolve checks a choice against list(true), then by opening it.
 */
#include "CaptureDevices.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>

namespace tavrel {

namespace {

// libasound reports every failed open on stderr; a missing device is an ordinary answer here.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The string ALSA returns is copied and then freed; a hint without the field gives an empty
// string.
std::string takeHint(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    if (value == nullptr)
        return {};
    std::string text = value;
    std::free(value);
    return text;
}

// ALSA's descriptions are two lines (card, then device); one line for a menu.
std::string oneLine(const std::string& text) {
    // "Card\nDevice" becomes "Card, Device".
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += ", ";
        else
            out += c;
    }
    return out;
}

// 0 when it opens, else the negative error.
int openForCapture(const std::string& name) {
    // The silent handler is set on every call. SND_PCM_NONBLOCK makes a busy device fail at once
    // with -EBUSY instead of waiting. A successful handle is closed right away.
    snd_lib_error_set_handler(quietAlsa);
    snd_pcm_t* pcm = nullptr;
    const int status = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (status == 0)
        snd_pcm_close(pcm);
    return status;
}

// Keeps devices in insertion order; seen_ makes `add` ignore any name already listed.
class DeviceList {
  public:
    void add(const std::string& name, const std::string& description) {
        // Empty names are skipped, and an empty description falls back to the name.
        if (!name.empty() && seen_.insert(name).second)
            devices_.push_back({name, description.empty() ? name : description});
    }
    bool has(const std::string& name) const { return seen_.count(name) != 0; }
    // Moves the list out, so a second call returns nothing.
    std::vector<CaptureDevice> take() { return std::move(devices_); }

  private:
    std::vector<CaptureDevice> devices_;
    std::set<std::string> seen_;
};

// Every sound card's capture devices, as the kernel names them. plughw converts to whatever
// rate and format the recorder asks for.
void addCards(DeviceList& out) {
    snd_lib_error_set_handler(quietAlsa);
    snd_ctl_card_info_t* cardInfo = nullptr;
    snd_pcm_info_t* pcmInfo = nullptr;
    // If either allocation fails, the function returns without adding any card.
    if (snd_ctl_card_info_malloc(&cardInfo) != 0 || snd_pcm_info_malloc(&pcmInfo) != 0) {
        snd_ctl_card_info_free(cardInfo);
        return;
    }
    int card = -1;
    // snd_card_next starts from -1 and sets card to -1 after the last card.
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) != 0)
            continue;
        if (snd_ctl_card_info(ctl, cardInfo) == 0) {
            const std::string id = snd_ctl_card_info_get_id(cardInfo);
            const std::string cardName = snd_ctl_card_info_get_name(cardInfo);
            int device = -1;
            while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
                snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(pcmInfo, 0);
                snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
                // Fails for a device that has no capture stream, and such devices are skipped.
                if (snd_ctl_pcm_info(ctl, pcmInfo) != 0)
                    continue; // plays only
                const std::string deviceName = snd_pcm_info_get_name(pcmInfo);
                // Card id "PCH", device 0 gives "plughw:CARD=PCH,DEV=0", described as "card —
                // device", or by the card name alone when the device has none.
                out.add("plughw:CARD=" + id + ",DEV=" + std::to_string(device),
                        deviceName.empty() ? cardName : cardName + " — " + deviceName);
            }
        }
        snd_ctl_close(ctl);
    }
    snd_pcm_info_free(pcmInfo);
    snd_ctl_card_info_free(cardInfo);
}

bool alsaDefinesPcm(const char* name) {
    snd_config_t* node = nullptr;
    // Reloads the global configuration if needed, then looks up "pcm." + name, for example
    // "pcm.pulse".
    return snd_config_update() >= 0 && snd_config != nullptr &&
           snd_config_search(snd_config, (std::string("pcm.") + name).c_str(), &node) == 0;
}

// libpulse, when the machine has it: loaded on first use rather than linked, so the app and
// tavrel-cli start where no sound server was ever installed.
struct Pulse {
// Each function in the list becomes a member pointer of that function's own type, null until
// loaded.
#define TAVREL_PULSE_CALL(fn) decltype(&::fn) fn = nullptr;
#define TAVREL_PULSE_CALLS(X)                                                                      \
    X(pa_mainloop_new)                                                                             \
    X(pa_mainloop_get_api)                                                                         \
    X(pa_mainloop_prepare)                                                                         \
    X(pa_mainloop_poll)                                                                            \
    X(pa_mainloop_dispatch)                                                                        \
    X(pa_mainloop_free)                                                                            \
    X(pa_context_new)                                                                              \
    X(pa_context_connect)                                                                          \
    X(pa_context_get_state)                                                                        \
    X(pa_context_get_source_info_list)                                                             \
    X(pa_context_disconnect)                                                                       \
    X(pa_context_unref)                                                                            \
    X(pa_operation_get_state)                                                                      \
    X(pa_operation_unref)
    TAVREL_PULSE_CALLS(TAVREL_PULSE_CALL)
#undef TAVREL_PULSE_CALL
    bool loaded = false;

    static const Pulse& library() {
        // A function-local static, so the library is opened and resolved once, on first call.
        static const Pulse pulse = [] {
            Pulse p;
            // RTLD_NOW resolves all symbols up front. Without the library, every pointer stays
            // null and `loaded` is false.
            void* handle = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                return p;
            bool all = true;
#define TAVREL_PULSE_LOAD(fn)                                                                      \
    p.fn = reinterpret_cast<decltype(&::fn)>(::dlsym(handle, #fn));                                \
    all = all && p.fn != nullptr;
            // Resolves every name in the list; `loaded` is true only when all were found, so
            // callers check that flag alone.
            TAVREL_PULSE_CALLS(TAVREL_PULSE_LOAD)
#undef TAVREL_PULSE_LOAD
            // Kept loaded: libpulse does not expect to be unloaded.
            p.loaded = all;
            return p;
        }();
        return pulse;
    }
#undef TAVREL_PULSE_CALLS
};

struct SourceQuery {
    std::vector<CaptureDevice> sources;
    // Set when libpulse ends the listing.
    bool done = false;
};

void takeSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* query = static_cast<SourceQuery*>(data);
    // A nonzero eol ends the list, so the query is marked done without adding an entry.
    if (eol != 0 || info == nullptr) {
        query->done = true;
        return;
    }
    // A monitor hears what an output plays: not a microphone.
    if (info->monitor_of_sink != PA_INVALID_INDEX || info->name == nullptr)
        return;
    query->sources.push_back(
        {info->name, info->description != nullptr ? info->description : info->name});
}

// The sources of the sound server this session's clients talk to (PulseAudio, or PipeWire's
// PulseAudio service); none when no server answers within a second. Never starts a server.
std::vector<CaptureDevice> serverSources() {
    const Pulse& pa = Pulse::library();
    if (!pa.loaded)
        return {};
    SourceQuery query;
    pa_mainloop* loop = pa.pa_mainloop_new();
    if (loop == nullptr)
        return {};
    pa_context* context = pa.pa_context_new(pa.pa_mainloop_get_api(loop), "Tavrel");
    pa_operation* operation = nullptr;
    // PA_CONTEXT_NOAUTOSPAWN keeps libpulse from starting a server when none runs.
    if (context != nullptr &&
        pa.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
        // Each pass checks the connection, starts the source listing once the context is ready,
        // then runs one main-loop iteration.
        while (!query.done && Clock::now() < until) {
            const pa_context_state_t state = pa.pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
                break;
            if (state == PA_CONTEXT_READY && operation == nullptr) {
                operation = pa.pa_context_get_source_info_list(context, takeSource, &query);
                if (operation == nullptr)
                    break;
            }
            if (operation != nullptr &&
                pa.pa_operation_get_state(operation) == PA_OPERATION_CANCELLED)
                break;
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
            // The poll timeout is the time left in microseconds, floored at 0, so waiting never
            // goes past the deadline.
            if (pa.pa_mainloop_prepare(loop, static_cast<int>(std::max<long>(0, left.count()))) <
                    0 ||
                pa.pa_mainloop_poll(loop) < 0 || pa.pa_mainloop_dispatch(loop) < 0)
                break;
        }
    }
    // Released in reverse order of creation: the operation, then the context, then the loop.
    if (operation != nullptr)
        pa.pa_operation_unref(operation);
    if (context != nullptr) {
        pa.pa_context_disconnect(context);
        pa.pa_context_unref(context);
    }
    pa.pa_mainloop_free(loop);
    // A listing cut off by an error or the deadline yields nothing rather than part of the list.
    if (!query.done)
        return {};
    return query.sources;
}

// The PCM names in the ALSA files a user (or the machine's owner) writes, as opposed to the
// plug-ins ALSA and its packages ship.
std::vector<std::string> ownPcmNames() {
    std::vector<std::string> files{"/etc/asound.conf"};
    // With HOME unset or empty, only the system file is read. Otherwise the list adds ~/.asoundrc
    // and asoundrc under $XDG_CONFIG_HOME/alsa, or under ~/.config/alsa when XDG_CONFIG_HOME is
    // unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        files.push_back(std::string(home) + "/.asoundrc");
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        files.push_back(
            (xdg != nullptr && *xdg != '\0' ? std::string(xdg) : std::string(home) + "/.config") +
            "/alsa/asoundrc");
    }
    std::vector<std::string> names;
    for (const std::string& file : files) {
        snd_input_t* input = nullptr;
        // A file that cannot be opened is skipped.
        if (snd_input_stdio_open(&input, file.c_str(), "r") != 0)
            continue;
        snd_config_t* top = nullptr;
        snd_config_t* pcms = nullptr;
        // Each file is loaded into a fresh tree, so only the ids under that file's own top-level
        // "pcm" block are taken. The same name can come from two files; list drops the repeat.
        if (snd_config_top(&top) == 0 && snd_config_load(top, input) == 0 &&
            snd_config_search(top, "pcm", &pcms) == 0 &&
            snd_config_get_type(pcms) == SND_CONFIG_TYPE_COMPOUND) {
            snd_config_iterator_t i, next;
            snd_config_for_each(i, next, pcms) {
                const char* id = nullptr;
                if (snd_config_get_id(snd_config_iterator_entry(i), &id) == 0 && id != nullptr)
                    names.push_back(id);
            }
        }
        // The tree is deleted even when loading failed partway.
        if (top != nullptr)
            snd_config_delete(top);
        snd_input_close(input);
    }
    return names;
}

} // namespace

std::string CaptureDevices::serverSourceName(const std::string& source) {
    // Quoted: source names carry dots and dashes, which ALSA's argument syntax would split on.
    std::string quoted;
    // The source a"b becomes pulse:DEVICE="a\"b"; only quotes and backslashes are escaped.
    for (char c : source) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return "pulse:DEVICE=\"" + quoted + "\"";
}

std::vector<CaptureDevice> CaptureDevices::list(bool allAlsa) {
    DeviceList devices;
    // "default" is always first.
    devices.add(kDefaultName, "Default input");
    addCards(devices);
    // Server sources are listed only when ALSA defines a "pulse" PCM, because their names go
    // through it.
    if (alsaDefinesPcm("pulse"))
        for (const CaptureDevice& source : serverSources())
            devices.add(serverSourceName(source.name), source.description);

    struct Hint {
        std::string name, description;
    };
    std::vector<Hint> hints;
    void** found = nullptr;
    // A card index of -1 asks for hints from all cards.
    if (snd_device_name_hint(-1, "pcm", &found) == 0 && found != nullptr) {
        for (void** hint = found; *hint != nullptr; ++hint) {
            std::string name = takeHint(*hint, "NAME");
            const std::string io = takeHint(*hint, "IOID");
            // No IOID: both directions. "null" opens for capture, but records nothing.
            if (name.empty() || name == "null" || (!io.empty() && io != "Input"))
                continue;
            hints.push_back({std::move(name), oneLine(takeHint(*hint, "DESC"))});
        }
        snd_device_name_free_hint(found);
    }
    // Linear lookup; a PCM without a hint gets an empty description, which `add` replaces with the
    // name.
    auto described = [&hints](const std::string& name) {
        for (const Hint& hint : hints)
            if (hint.name == name)
                return hint.description;
        return std::string();
    };

    for (const std::string& name : ownPcmNames()) {
        // A name already listed is skipped without being opened.
        if (name == kDefaultName || devices.has(name))
            continue;
        // A PCM only for playback (dmix) is no microphone; a busy one still is.
        const int status = openForCapture(name);
        if (status == 0 || status == -EBUSY)
            devices.add(name, described(name));
    }
    // Names already listed are dropped by DeviceList, so these come after in ALSA's order.
    if (allAlsa)
        for (const Hint& hint : hints)
            if (hint.name != kDefaultName)
                devices.add(hint.name, hint.description);
    return devices.take();
}

std::string CaptureDevices::resolve(const std::string& chosen, std::string* notice) {
    if (notice)
        notice->clear();
    if (chosen.empty() || chosen == kDefaultName)
        return kDefaultName;
    // list(true) runs the whole enumeration, including the server query with its one-second
    // deadline and the opening of user PCMs.
    for (const CaptureDevice& d : list(true))
        if (d.name == chosen)
            return chosen;
    // Not among the hints, e.g. a PCM of the user's own asoundrc.
    if (openForCapture(chosen) == 0)
        return chosen;
    // Reached when the name is neither listed nor able to open for capture.
    if (notice)
        *notice =
            "The microphone \"" + chosen + "\" is not available; recording from the default input.";
    return kDefaultName;
}

} // namespace tavrel
