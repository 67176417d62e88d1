#include "platform/soundfile/SoundFileConverter.h"

#include <sndfile.h>

namespace tavrel {

std::optional<ExportFormat> SoundFileConverter::formatNamed(std::string_view) { return {}; }

std::optional<ExportFormat> SoundFileConverter::formatOfPath(const std::string&) { return {}; }

const char* SoundFileConverter::extensionOf(ExportFormat format) {
    switch (format) {
    case ExportFormat::Wav:
        return "wav";
    case ExportFormat::Flac:
        return "flac";
    case ExportFormat::Ogg:
        return "ogg";
    }
    return "wav";
}

bool SoundFileConverter::exportFile(const std::string&, const std::string&, ExportFormat, bool,
                                    std::string* error, const std::atomic<bool>*,
                                    const Progress&) {
    if (error)
        *error = "not implemented yet";
    return false;
}

bool SoundFileConverter::importToCaf(const std::string&, const std::string&, std::string* error,
                                     const std::atomic<bool>*, const Progress&) {
    if (error)
        *error = "not implemented yet";
    return false;
}

} // namespace tavrel
