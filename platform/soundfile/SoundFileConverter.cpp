#include "platform/soundfile/SoundFileConverter.h"

#include "platform/audio/CafWriter.h"
#include "platform/audio/LinearPCM.h"
#include "platform/files/Folders.h"
#include "platform/files/TemporaryMemos.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {

// Samples per block, whatever the channel count: memory stays bounded for wide files.
constexpr std::size_t kBlockSamples = 1u << 17;
// Vorbis quality, 0 (smallest) to 1 (best): about 96-112 kbit/s for stereo speech and music.
constexpr double kVorbisQuality = 0.5;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

void fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A hidden name beside `destination`, created empty (mode 0644) so no one else takes it.
bool makeTemporary(const std::string& destination, std::string* path, int* fd, std::string* error) {
    std::string name = nameOf(destination).substr(0, TemporaryMemos::kStemBytes);
    std::string pattern = Folders::join(folderOf(destination), "." + name + ".XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int made = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (made < 0) {
        fail(error, "cannot write " + destination + ": " + std::strerror(errno));
        return false;
    }
    ::fchmod(made, 0644);
    *path = buffer.data();
    *fd = made;
    return true;
}

// Removes the temporary file unless it was moved into place.
struct TemporaryGuard {
    std::string path;
    ~TemporaryGuard() {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

bool syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // not every file system syncs folders; the file itself is already on disk
    ::close(fd);
}

// Moves the complete temporary file to `destination`; an existing file is replaced only when
// `overwrite`.
bool moveIntoPlace(TemporaryGuard& temporary, const std::string& destination, bool overwrite,
                   std::string* error) {
    bool moved = overwrite ? ::rename(temporary.path.c_str(), destination.c_str()) == 0
                           : Folders::moveWithoutReplacing(temporary.path, destination);
    if (!moved && !overwrite && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
        // Neither a no-replace rename nor a hard link (FAT memory sticks, some FUSE mounts):
        // look, then rename.
        if (exists(destination))
            errno = EEXIST;
        else
            moved = ::rename(temporary.path.c_str(), destination.c_str()) == 0;
    }
    if (!moved) {
        int err = errno;
        fail(error, err == EEXIST ? destination + " already exists"
                                  : "cannot write " + destination + ": " + std::strerror(err));
        return false;
    }
    temporary.path.clear();
    syncFolder(folderOf(destination));
    return true;
}

// libsndfile's text for the last error of `file` (of the last open when null), in the
// system's words: "System error : No such file or directory." becomes the part after the colon.
std::string reasonOf(SNDFILE* file) {
    std::string text = sf_strerror(file);
    const std::string_view system = "System error : ";
    if (text.starts_with(system))
        text.erase(0, system.size());
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text;
}

SndfilePtr openSource(const std::string& source, SF_INFO* info, std::string* error) {
    // The system's own reason for a file that cannot be opened at all.
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        fail(error, "cannot read " + source + ": " + std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    ::close(fd);
    if (S_ISDIR(st.st_mode)) {
        fail(error, "cannot read " + source + ": " + std::strerror(EISDIR));
        return nullptr;
    }
    *info = SF_INFO{};
    SNDFILE* in = sf_open(source.c_str(), SFM_READ, info);
    if (!in) {
        std::string reason = reasonOf(nullptr);
        // What libsndfile says of an .mp3 it cannot make sense of, though the file is there.
        if (S_ISREG(st.st_mode) && reason.starts_with("File does not exist"))
            reason = "Format not recognised";
        fail(error, "cannot read " + source + ": " + reason);
        return nullptr;
    }
    return SndfilePtr(in);
}

// Samples are read as floats (libsndfile gives integer sources as n / 32768 exactly) and made
// 16-bit here: libsndfile's own float-to-short reading either rounds the raw value (a float
// source becomes 0 and 1) or scales to the file's peak, which changes the level.
void toInt16(const float* in, std::size_t count, std::vector<short>* out) {
    out->resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Beyond full scale is clipped, not wrapped.
        float v = std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f);
        (*out)[i] = static_cast<short>(std::lrint(v));
    }
}

enum class Pumped { Done, ReadFailed, WriteFailed, Interrupted };

// Copies every frame of `in` through `write` (which takes the block and its frame count and
// says whether it wrote them all), block by block, polling `cancel` between blocks. `progress`
// hears of the first block, then at most every kProgressInterval, and of the end (done of done).
sf_count_t readFrames(SNDFILE* in, float* out, sf_count_t frames) {
    return sf_readf_float(in, out, frames);
}
sf_count_t readFrames(SNDFILE* in, short* out, sf_count_t frames) {
    return sf_readf_short(in, out, frames);
}

template <typename Sample, typename Write>
Pumped pump(SNDFILE* in, const SF_INFO& info, Write write, const std::atomic<bool>* cancel,
            const SoundFileConverter::Progress& progress, std::uint64_t* framesDone) {
    const auto channels = static_cast<std::size_t>(info.channels);
    const std::size_t blockFrames = std::max<std::size_t>(1, kBlockSamples / channels);
    const std::uint64_t total = info.frames > 0 && info.frames != SF_COUNT_MAX
                                    ? static_cast<std::uint64_t>(info.frames)
                                    : 0;
    std::vector<Sample> block(blockFrames * channels);
    std::uint64_t done = 0;
    bool reported = false;
    std::uint64_t reportedDone = 0, reportedTotal = 0;
    auto lastReport = std::chrono::steady_clock::now();
    for (;;) {
        if (cancel && cancel->load())
            return Pumped::Interrupted;
        sf_count_t got = readFrames(in, block.data(), static_cast<sf_count_t>(blockFrames));
        if (got <= 0)
            break;
        if (!write(block.data(), got))
            return Pumped::WriteFailed;
        done += static_cast<std::uint64_t>(got);
        *framesDone = done;
        auto now = std::chrono::steady_clock::now();
        if (progress && (!reported || now - lastReport >= kProgressInterval)) {
            reportedDone = done;
            reportedTotal = std::max(total, done);
            progress(reportedDone, reportedTotal);
            reported = true;
            lastReport = now;
        }
    }
    if (sf_error(in) != SF_ERR_NO_ERROR)
        return Pumped::ReadFailed;
    if (cancel && cancel->load())
        return Pumped::Interrupted;
    if (progress && done > 0 && (reportedDone != done || reportedTotal != done))
        progress(done, done);
    return Pumped::Done;
}

// True when the pump got through; otherwise `error` says why in one line.
template <typename WriteError>
bool pumped(Pumped result, const std::string& source, SNDFILE* in, const WriteError& writeError,
            std::string* error) {
    switch (result) {
    case Pumped::Done:
        return true;
    case Pumped::ReadFailed:
        fail(error, "cannot read " + source + ": " + reasonOf(in));
        return false;
    case Pumped::WriteFailed:
        fail(error, writeError());
        return false;
    case Pumped::Interrupted:
        fail(error, "interrupted");
        return false;
    }
    return false;
}

// pump with 16-bit frames for `write`. Integer sources of 16 bits or fewer are read as shorts,
// which is exact and spares a conversion per sample; others go through floats (toInt16).
template <typename WriteShorts>
Pumped pumpShorts(SNDFILE* in, const SF_INFO& info, WriteShorts write,
                  const std::atomic<bool>* cancel, const SoundFileConverter::Progress& progress,
                  std::uint64_t* framesDone) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8)
        return pump<short>(in, info, write, cancel, progress, framesDone);
    std::vector<short> shorts;
    return pump<float>(
        in, info,
        [&](const float* data, sf_count_t n) {
            toInt16(data, static_cast<std::size_t>(n) * static_cast<std::size_t>(info.channels),
                    &shorts);
            return write(shorts.data(), n);
        },
        cancel, progress, framesDone);
}

// What each export format is called and how libsndfile writes it.
struct FormatInfo {
    ExportFormat format;
    const char* extension;
    const char* title;
    int sndfileFormat;
};
constexpr FormatInfo kFormats[] = {
    {ExportFormat::Wav, "wav", "WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {ExportFormat::Flac, "flac", "FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {ExportFormat::Ogg, "ogg", "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
};

const FormatInfo& infoOf(ExportFormat format) {
    for (const FormatInfo& info : kFormats)
        if (info.format == format)
            return info;
    return kFormats[0];
}

} // namespace

std::optional<ExportFormat> SoundFileConverter::formatNamed(std::string_view name) {
    const std::string n = lower(name);
    for (const FormatInfo& info : kFormats)
        if (n == info.extension)
            return info.format;
    return std::nullopt;
}

std::optional<ExportFormat> SoundFileConverter::formatOfPath(const std::string& path) {
    std::string name = nameOf(path);
    auto dot = name.rfind('.');
    // A hidden file's leading dot starts no extension.
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    std::string ext = lower(std::string_view(name).substr(dot + 1));
    if (ext == "oga")
        return ExportFormat::Ogg;
    return formatNamed(ext);
}

const char* SoundFileConverter::extensionOf(ExportFormat format) {
    return infoOf(format).extension;
}

Outcome<> SoundFileConverter::exportFile(const std::string& source, const std::string& destination,
                                         ExportFormat format, bool overwrite,
                                         const std::atomic<bool>* cancel,
                                         const Progress& progress) {
    std::string error;
    SF_INFO inInfo;
    SndfilePtr in = openSource(source, &inInfo, &error);
    if (!in)
        return Outcome<>::failed(error);
    if (!overwrite && exists(destination))
        return Outcome<>::failed(destination + " already exists");
    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    outInfo.format = infoOf(format).sndfileFormat;
    if (!sf_format_check(&outInfo))
        return Outcome<>::failed("cannot write " + destination + ": " + infoOf(format).title +
                                 " cannot hold " + std::to_string(inInfo.channels) +
                                 " channels at " + std::to_string(inInfo.samplerate) + " Hz");

    TemporaryGuard temporary;
    int fd = -1;
    if (!makeTemporary(destination, &temporary.path, &fd, &error))
        return Outcome<>::failed(error);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } fdCloser{fd};
    // The descriptor stays ours: it is synced after libsndfile has finished the file.
    SNDFILE* out = sf_open_fd(fd, SFM_WRITE, &outInfo, SF_FALSE);
    if (!out)
        return Outcome<>::failed("cannot write " + destination + ": " + reasonOf(nullptr));
    SndfilePtr outGuard(out);
    if (format == ExportFormat::Ogg) {
        double quality = kVorbisQuality;
        if (sf_command(out, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality) != SF_TRUE)
            return Outcome<>::failed("cannot write " + destination + ": " + reasonOf(out));
    }

    std::uint64_t frames = 0;
    int writeErrno = 0;
    // libsndfile says "System error" of a full disk: the system's own words are clearer.
    auto wrote = [&](bool ok) {
        if (!ok && writeErrno == 0)
            writeErrno = errno;
        return ok;
    };
    auto writeError = [&] {
        return "cannot write " + destination + ": " +
               (writeErrno != 0 ? std::strerror(writeErrno) : reasonOf(out));
    };
    Pumped result;
    if (format == ExportFormat::Ogg) {
        result = pump<float>(
            in.get(), inInfo,
            [&](const float* data, sf_count_t n) {
                errno = 0;
                return wrote(sf_writef_float(out, data, n) == n);
            },
            cancel, progress, &frames);
    } else {
        result = pumpShorts(
            in.get(), inInfo,
            [&](const short* data, sf_count_t n) {
                errno = 0;
                return wrote(sf_writef_short(out, data, n) == n);
            },
            cancel, progress, &frames);
    }
    if (!pumped(result, source, in.get(), writeError, &error))
        return Outcome<>::failed(error);
    // Closing writes the header sizes and the encoders' last pages.
    errno = 0;
    int closed = sf_close(outGuard.release());
    if (closed != SF_ERR_NO_ERROR) {
        writeErrno = errno;
        return Outcome<>::failed(
            "cannot write " + destination + ": " +
            (writeErrno != 0 ? std::strerror(writeErrno) : sf_error_number(closed)));
    }
    if (::fsync(fd) != 0)
        return Outcome<>::failed("cannot write " + destination + ": " + std::strerror(errno));
    const bool moved = moveIntoPlace(temporary, destination, overwrite, &error);
    return Outcome<>::of(moved, error);
}

Outcome<> SoundFileConverter::importToCaf(const std::string& source, const std::string& destination,
                                          const std::atomic<bool>* cancel,
                                          const Progress& progress) {
    std::string error;
    SF_INFO info;
    SndfilePtr in = openSource(source, &info, &error);
    if (!in)
        return Outcome<>::failed(error);
    // Memos are mono or stereo, as recorded and as every output device plays them.
    if (info.channels > 2)
        return Outcome<>::failed("cannot import " + source + ": it has " +
                                 std::to_string(info.channels) + " channels (a memo has 1 or 2)");
    if (info.frames == 0)
        return Outcome<>::failed(source + " has no audio");
    if (exists(destination))
        return Outcome<>::failed(destination + " already exists");

    TemporaryGuard temporary;
    int fd = -1;
    if (!makeTemporary(destination, &temporary.path, &fd, &error))
        return Outcome<>::failed(error);
    ::close(fd);
    // As the recorder's takes: 16-bit signed integers, packed, in the machine's byte order.
    const AudioStreamBasicDescription format =
        LinearPCM::describe(info.samplerate, static_cast<UInt32>(info.channels), 16, false,
                            std::endian::native == std::endian::big);
    std::unique_ptr<CafWriter> writer;
    if (OSStatus status = CafWriter::create(temporary.path, format, true, &writer); status != 0)
        return Outcome<>::failed("cannot write " + destination +
                                 ": cannot create the file (status " + std::to_string(status) +
                                 ")");

    std::uint64_t frames = 0;
    int writeErrno = 0;
    Pumped result = pumpShorts(
        in.get(), info,
        [&](const short* data, sf_count_t n) {
            auto packets = static_cast<UInt32>(n);
            errno = 0;
            OSStatus status =
                writer->writePackets(static_cast<std::int64_t>(writer->packetCount()), &packets,
                                     packets * format.mBytesPerPacket, data);
            writeErrno = errno;
            return status == 0 && packets == static_cast<UInt32>(n);
        },
        cancel, progress, &frames);
    const auto writeError = [&] {
        return "cannot write " + destination + ": " +
               (writeErrno ? std::strerror(writeErrno) : "write failed");
    };
    if (!pumped(result, source, in.get(), writeError, &error))
        return Outcome<>::failed(error);
    if (frames == 0)
        return Outcome<>::failed(source + " has no audio");
    errno = 0;
    bool closed = writer->close() == 0 && syncFile(temporary.path);
    if (!closed)
        return Outcome<>::failed("cannot write " + destination + ": " +
                                 std::strerror(errno ? errno : EIO));
    const bool moved = moveIntoPlace(temporary, destination, false, &error);
    return Outcome<>::of(moved, error);
}

} // namespace tavrel
