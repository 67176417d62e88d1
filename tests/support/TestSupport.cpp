/*
 * Helpers for the audio tests. They find the CAF corpus under the test data folder, make temporary
 * folders that are removed at exit, read and write whole files, and run shell commands through
 * popen. They also turn the output of python3, ffprobe, sndfile-info, ffmpeg and cafinfo.py into
 * plain structs. Every path and script goes through quote() before it reaches the shell.
 */
#include "TestSupport.h"

#include "TestHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace audiotest {

namespace {
// dirs is constructed before cleanup, so cleanup is destroyed first at exit and removes every
// recorded folder while the vector still exists.
std::vector<std::string>& tempDirs() {
    static std::vector<std::string> dirs;
    static struct Cleanup {
        ~Cleanup() {
            std::error_code ec;
            for (const auto& d : tempDirs())
                std::filesystem::remove_all(d, ec);
        }
    } cleanup;
    return dirs;
}

// Returns the value after the first colon on the first line whose key, with trailing spaces
// trimmed, equals label. For example, "Sample Rate : 44100" gives "44100". It returns "" when no
// line matches.
std::string field(const std::string& text, const std::string& label) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        if (key == label) {
            std::string value = line.substr(colon + 1);
            auto first = value.find_first_not_of(' ');
            return first == std::string::npos ? "" : value.substr(first);
        }
    }
    return "";
}
} // namespace

std::string corpusDir() {
    return tavrel::testing::testDataDir() + "/caf/";
}

std::string corpusFile(const std::string& name) {
    return corpusDir() + name;
}

std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-audio-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // On failure the result is "" and nothing is recorded for cleanup.
    if (!mkdtemp(buf.data()))
        return "";
    tempDirs().push_back(buf.data());
    return buf.data();
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Only stdout is read. A command ended by a signal reports an exitCode of -1.
CommandResult run(const std::string& command) {
    CommandResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        r.output.append(buf, n);
    int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The text is wrapped in single quotes, and each quote inside becomes '\''; for example, it's
// becomes 'it'\''s'.
std::string quote(const std::string& text) {
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool haveTool(const std::string& tool) {
    // command -v exits with 0 only when the shell can find the tool.
    return run("command -v " + tool + " >/dev/null 2>&1").exitCode == 0;
}

// The script skips keys that start with "_", prints the files in name order, and prints
// cafinfo_valid as 0 or 1.
std::vector<ExpectedCaf> expectedCorpus() {
    // expected.json through Python's own JSON reader, one tab-separated row per file.
    std::string script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "for k,v in sorted(d.items()):\n"
        "  if k.startswith('_'): continue\n"
        "  s=v['desc']\n"
        "  print('\\t'.join(str(x) for x in [k,s['sample_rate'],s['format_id'],s['format_flags'],"
        "s['bytes_per_packet'],s['frames_per_packet'],s['channels_per_frame'],"
        "s['bits_per_channel'],v['packets'],v['max_packet_bytes'],v['reader_frames'],"
        "v['audio_offset'],v['audio_bytes'],int(v['cafinfo_valid'])]))\n";
    CommandResult r =
        run("python3 -c " + quote(script) + " " + quote(corpusDir() + "expected.json"));
    std::vector<ExpectedCaf> rows;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        ExpectedCaf e;
        int valid = 0;
        // The name is read up to the first tab, so it may contain spaces; the numeric fields after
        // it are read by >>.
        std::getline(f, e.name, '\t');
        f >> e.rate >> e.formatId >> e.formatFlags >> e.bytesPerPacket >> e.framesPerPacket >>
            e.channels >> e.bits >> e.packets >> e.maxPacketBytes >> e.readerFrames >>
            e.audioOffset >> e.audioBytes >> valid;
        e.cafinfoValid = valid != 0;
        rows.push_back(e);
    }
    return rows;
}

PeerView ffprobe(const std::string& path) {
    CommandResult r = run("ffprobe -v error -select_streams a:0 -show_entries "
                          "stream=codec_name,sample_rate,channels,duration_ts -of default=nw=1 " +
                          quote(path));
    PeerView v;
    // Success needs both a zero exit and a codec_name line, because ffprobe can exit cleanly on a
    // file with no audio stream.
    v.ok = r.exitCode == 0 && r.output.find("codec_name=") != std::string::npos;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string k = line.substr(0, eq), val = line.substr(eq + 1);
        if (k == "codec_name")
            v.codec = val;
        else if (k == "sample_rate")
            v.rate = std::atoi(val.c_str());
        else if (k == "channels")
            v.channels = std::atoi(val.c_str());
        else if (k == "duration_ts" && val != "N/A")
            v.frames = std::atoll(val.c_str());
    }
    return v;
}

PeerView sndfileInfo(const std::string& path) {
    CommandResult r = run("sndfile-info " + quote(path) + " 2>&1");
    PeerView v;
    std::string frames = field(r.output, "Frames");
    // Success needs a Frames field. A missing one also sets frames to -1 below.
    v.ok = r.exitCode == 0 && !frames.empty();
    v.codec = field(r.output, "Format");
    v.rate = std::atoi(field(r.output, "Sample Rate").c_str());
    v.channels = std::atoi(field(r.output, "Channels").c_str());
    v.frames = frames.empty() ? -1 : std::atoll(frames.c_str());
    return v;
}

std::vector<std::int16_t> ffmpegSamples(const std::string& path) {
    // ffmpeg writes signed 16-bit little-endian samples to stdout.
    CommandResult r = run("ffmpeg -v error -i " + quote(path) + " -f s16le -acodec pcm_s16le -");
    std::vector<std::int16_t> samples(r.output.size() / 2);
    // Each pair of bytes is assembled low byte first: 0x34 then 0x12 gives 0x1234. An odd trailing
    // byte is dropped by the division by 2.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(
            static_cast<std::uint8_t>(r.output[2 * i]) |
            static_cast<std::uint16_t>(static_cast<std::uint8_t>(r.output[2 * i + 1]) << 8));
    return samples;
}

CommandResult cafinfo(const std::string& path) {
    return run("python3 " + quote(corpusDir() + "cafinfo.py") + " --compact " + quote(path));
}

} // namespace audiotest
