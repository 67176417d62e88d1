#pragma once

#include "platform/log/Outcome.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Formats a memo can be exported to.
enum class ExportFormat { Wav, Flac, Ogg };

// Moves audio between memos (16-bit linear PCM CAF, as the recorder writes them) and the common
// formats, through libsndfile. Free of Qt. Whatever fails or is cancelled, nothing is left under
// the destination's name: the result is written under a temporary name in the destination's
// folder and renamed into place only once complete and on disk.
class SoundFileConverter {
  public:
    // Frames written so far, of the source's total (0 when unknown). Called on the converting
    // thread: after the first block, then a few times a second at most, and once more with
    // (frames, frames) when every frame is written (before the file is moved into place).
    using Progress = std::function<void(std::uint64_t framesDone, std::uint64_t framesTotal)>;

    // "wav", "flac", "ogg" (any case); nothing for other names.
    static std::optional<ExportFormat> formatNamed(std::string_view name);
    // By the path's extension (.wav, .flac, .ogg, .oga); nothing for others.
    static std::optional<ExportFormat> formatOfPath(const std::string& path);
    // "wav", "flac" or "ogg".
    static const char* extensionOf(ExportFormat format);

    // Writes `source` (any file libsndfile reads) to `destination` in `format`: WAV and FLAC
    // as 16-bit PCM, Ogg as Vorbis. An existing destination is replaced only when `overwrite`.
    // Failed with a one-line reason (naming the file) when it fails, or "interrupted" when
    // `cancel` became true. Errors read "cannot read <source>: <reason>", "cannot write
    // <destination>: <reason>" or "<destination> already exists" (also when a file takes the
    // name while converting). Float sources are clipped at full scale, never rescaled.
    static Outcome<> exportFile(const std::string& source, const std::string& destination,
                                ExportFormat format, bool overwrite,
                                const std::atomic<bool>* cancel = nullptr,
                                const Progress& progress = {});

    // Converts `source` (any file libsndfile reads) to a memo: 16-bit linear PCM CAF at the
    // source's rate and channel count, laid out as the recorder's takes, at `destination`,
    // which must not exist yet (never replaced). Same error and cancel rules as exportFile.
    // Refused: sources of more than two channels ("cannot import <source>: it has N channels
    // (a memo has 1 or 2)") and sources of no frames ("<source> has no audio").
    static Outcome<> importToCaf(const std::string& source, const std::string& destination,
                                 const std::atomic<bool>* cancel = nullptr,
                                 const Progress& progress = {});
};

} // namespace tavrel
