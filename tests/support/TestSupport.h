#pragma once

// Helpers shared by the audio tests: the reference corpus, temporary folders, peer tools.

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace audiotest {

// <TAVREL_TESTDATA>/caf/
std::string corpusDir();
std::string corpusFile(const std::string& name);

// A fresh empty folder under the system temporary folder (removed at exit).
std::string makeTempDir();

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

struct CommandResult {
    int exitCode = -1;
    std::string output;
};
// Runs `command` through the shell; output is stdout (add 2>&1 to take stderr too).
CommandResult run(const std::string& command);
std::string quote(const std::string& text);
bool haveTool(const std::string& tool);

// One row of expected.json (values a reader of ours should give).
struct ExpectedCaf {
    std::string name;
    double rate = 0;
    std::string formatId;
    unsigned formatFlags = 0;
    unsigned bytesPerPacket = 0;
    unsigned framesPerPacket = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    std::uint64_t packets = 0;
    unsigned maxPacketBytes = 0;
    std::int64_t readerFrames = 0;
    std::uint64_t audioOffset = 0;
    std::uint64_t audioBytes = 0;
    bool cafinfoValid = false;
};
std::vector<ExpectedCaf> expectedCorpus();

// What the peer tools say about a file.
struct PeerView {
    bool ok = false;
    std::string codec; // ffprobe codec_name
    int rate = 0;
    int channels = 0;
    std::int64_t frames = -1;
};
PeerView ffprobe(const std::string& path);
PeerView sndfileInfo(const std::string& path); // codec = the Format line, e.g. 0x10180002
// The file decoded by ffmpeg to interleaved 16-bit samples.
std::vector<std::int16_t> ffmpegSamples(const std::string& path);
// cafinfo.py --compact: exit code and the JSON text.
CommandResult cafinfo(const std::string& path);

} // namespace audiotest
