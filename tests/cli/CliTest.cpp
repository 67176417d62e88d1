// tavrel-cli as a user runs it: the real binary against a library of its own.
#include "TestHome.h"
#include "TestSupport.h"

#include "platform/files/DataFolderLock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using audiotest::quote;
using audiotest::run;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Sets an environment variable for as long as it lives (the programs a test runs inherit it).
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~ScopedVariable() { ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
};

class CliTest : public ::testing::Test {
  protected:
    tavrel::testing::TestHome home;
    // The program run: the build's tavrel-cli, its helpers beside it.
    std::string binary = TAVREL_CLI_BINARY;

    std::string documents() const { return home.dataHome() + "/tavrel/Documents"; }

    // Runs tavrel-cli with `args`, stdin from /dev/null, in this test's home; gives up after
    // `timeoutSeconds` (the process is killed and the test fails). Once its output holds
    // `interruptAt`, or once `interruptWhen` holds, it gets `signal` (SIGINT, as from Ctrl-C;
    // SIGHUP, as from a closed terminal).
    Outcome cli(const std::vector<std::string>& args, double timeoutSeconds = 60,
                std::string interruptAt = {}, int signal = SIGINT,
                std::function<bool()> interruptWhen = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                entry.rfind("XDG_CACHE_HOME=", 0) != 0 && entry.rfind("TAVREL_AUDIO=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("XDG_DATA_HOME=" + home.dataHome());
        env.push_back("XDG_CONFIG_HOME=" + home.configHome());
        env.push_back("XDG_CACHE_HOME=" + home.filePath("cache"));
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> words{binary};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);

        int outPipe[2], errPipe[2];
        EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        pid_t pid = -1;
        const int spawned =
            ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        Outcome result;
        EXPECT_EQ(spawned, 0);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000));
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        int open = 2;
        while (open > 0 && std::chrono::steady_clock::now() < deadline) {
            if (interruptWhen && interruptWhen()) {
                ::kill(pid, signal);
                interruptWhen = nullptr;
            }
            if (::poll(fds, 2, interruptWhen ? 5 : 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
                    if (!interruptAt.empty() && result.out.find(interruptAt) != std::string::npos) {
                        ::kill(pid, signal);
                        interruptAt.clear();
                    }
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        if (open > 0) {
            ADD_FAILURE() << "tavrel-cli did not finish in " << timeoutSeconds << " s";
            ::kill(pid, SIGKILL);
        }
        for (auto& fd : fds)
            if (fd.fd >= 0)
                ::close(fd.fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

    // The memo rows as the database holds them, by id.
    std::map<int, std::map<std::string, std::string>> rows() {
        std::map<int, std::map<std::string, std::string>> found;
        sqlite3* db = nullptr;
        const std::string path = documents() + "/datas.sqlite";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return found;
        }
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, date, time, memoLabel, file FROM memoList", -1,
                           &statement, nullptr);
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            auto& row = found[sqlite3_column_int(statement, 0)];
            const char* names[] = {"id", "date", "time", "memoLabel", "file"};
            for (int c = 1; c < 5; ++c) {
                const auto* text = sqlite3_column_text(statement, c);
                row[names[c]] = text != nullptr ? reinterpret_cast<const char*>(text) : "";
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return found;
    }

    std::vector<std::string> documentsFiles() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(documents(), ec))
            if (entry.path().extension() == ".caf")
                names.push_back(entry.path().filename().string());
        return names;
    }

    // "Memo N: PATH" -> N and PATH.
    static std::pair<int, std::string> filedMemo(const std::string& out) {
        const auto colon = out.find(": ");
        if (out.rfind("Memo ", 0) != 0 || colon == std::string::npos)
            return {0, {}};
        std::string path = out.substr(colon + 2);
        while (!path.empty() && path.back() == '\n')
            path.pop_back();
        return {std::atoi(out.c_str() + 5), path};
    }

    // Seconds of audio ffprobe finds in the file's container.
    static double ffprobeSeconds(const std::string& path) {
        const auto r =
            run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quote(path));
        return r.exitCode == 0 ? std::atof(r.output.c_str()) : -1;
    }
};

// What each invocation answers, in order, against one library that grows as it goes.
TEST_F(CliTest, InvocationsAnswerWithTheirStatusAndOneLine) {
    const std::string notAudio = home.filePath("notes.txt");
    std::ofstream(notAudio) << "not a sound file\n";
    const std::string folderContainer = home.filePath("cloud");
    fs::create_directories(folderContainer);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // contained in stdout
        std::string err; // contained in stderr
    };
    const Case cases[] = {
        {{"--version"}, 0, "tavrel-cli ", ""},
        {{"--help"}, 0, "export ID DEST", ""},
        {{}, 2, "", "name a command, such as: tavrel-cli list"},
        {{"frobnicate"}, 2, "", "unknown command \"frobnicate\""},
        {{"--frob"}, 2, "", "unknown option --frob"},
        {{"list", "--help"}, 0, "Usage: tavrel-cli list [--label LABEL] [--json]", ""},
        {{"list"}, 0, "", ""},
        {{"list", "--json"}, 0, "[]", ""},
        {{"list", "--label"}, 2, "", "--label needs a value"},
        {{"list", "extra"}, 2, "", "unexpected operand \"extra\""},
        {{"label", "add", "Lectures"}, 0, "Added the label Lectures", ""},
        {{"label", "add", "Lectures"}, 1, "", "a label named \"Lectures\" already exists"},
        {{"label", "add", ""}, 2, "", "a label needs a name"},
        {{"label", "frob", "X"}, 2, "", "label takes add, rm or check"},
        {{"label", "check", "Nope"}, 1, "", "no label is named \"Nope\""},
        {{"label", "check", "Lectures"}, 0, "New recordings are named Lectures", ""},
        {{"labels"}, 0, "  None\n* Lectures\n", ""},
        {{"label", "rm", "None"}, 1, "", "is the default label"},
        {{"record", "--seconds", "0"}, 2, "", "--seconds takes a number of seconds above 0"},
        {{"record", "--seconds", "2x"}, 2, "", "--seconds takes"},
        {{"record", "--seconds", "1", "--audio", "bogus"}, 2, "", "bogus"},
        {{"record", "--seconds", "1", "--audio", "virtual", "--label", "Nope"},
         1,
         "",
         "no label is named \"Nope\"; add it with: tavrel-cli label add 'Nope'"},
        {{"record", "--seconds", "1", "--audio", "virtual"}, 0, "Memo 1: ", ""},
        {{"rm", "1"}, 2, "", "deleting needs --yes"},
        {{"rm", "99", "--yes"}, 1, "", "no memo has the id 99"},
        {{"rm", "x1", "--yes"}, 1, "", "no memo has the id x1"},
        {{"relabel", "1", "Nope"}, 1, "", "no label is named \"Nope\""},
        {{"relabel", "1", "Lectures"}, 0, "Memo 1 is now labelled Lectures", ""},
        {{"list", "--label", "Lectures"}, 0, "Lectures", ""},
        {{"list", "--label", "None"}, 0, "", ""},
        {{"export", "99", home.filePath("x.wav")}, 1, "", "no memo has the id 99"},
        {{"export", "1", home.filePath("x.mp3"), "--format", "mp3"}, 2, "", "--format takes wav"},
        {{"import", home.filePath("missing.wav")}, 1, "", "cannot import"},
        {{"import", notAudio}, 1, "", notAudio},
        {{"play", "99"}, 1, "", "no memo has the id 99"},
        {{"restore", "--yes"}, 1, "", "no cloud container is set"},
        {{"label", "rm", "Lectures"}, 0, "Removed the label Lectures", ""},
        {{"labels"}, 0, "* None\n", ""},
        {{"rm", "1", "--yes"}, 0, "Deleted memo 1", ""},
        {{"list", "--json"}, 0, "[]", ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        SCOPED_TRACE("tavrel-cli " + shown);
        const Outcome got = cli(c.args);
        EXPECT_EQ(got.status, c.status) << got.err;
        EXPECT_NE(got.out.find(c.out), std::string::npos) << got.out;
        EXPECT_NE(got.err.find(c.err), std::string::npos) << got.err;
        // Errors are one line; success says nothing on stderr.
        if (c.status != 0 && !c.err.empty()) {
            EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
        }
        if (c.status == 0) {
            EXPECT_EQ(got.err, "");
        }
    }
    // Nothing the failed import read was added, and the deleted memo's file is gone.
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(documentsFiles().empty());
}

// A take filed as the record screen files one, checked by the peers.
TEST_F(CliTest, RecordFilesATakeAsTheRecordScreenDoes) {
    ASSERT_EQ(cli({"label", "add", "Lectures"}).status, 0);
    ASSERT_EQ(cli({"label", "check", "Lectures"}).status, 0);
    const Outcome take = cli(
        {"record", "--seconds", "2", "--audio", "virtual:rate=48000,channels=1,input=tone:440"});
    ASSERT_EQ(take.status, 0) << take.err;
    EXPECT_NE(take.out.find("recording 0:01"), std::string::npos) << take.out;
    EXPECT_EQ(take.out.find("sends silence"), std::string::npos) << take.out;
    const auto [id, path] = filedMemo(take.out.substr(take.out.find("Memo ")));
    ASSERT_EQ(id, 1) << take.out;

    // Named by the checked label, listed with the label "None", as the record screen does.
    const auto memo = rows().at(1);
    EXPECT_EQ(memo.at("file"), path);
    EXPECT_EQ(memo.at("memoLabel"), "None");
    EXPECT_EQ(fs::path(path).filename().string(),
              "Lectures-" + memo.at("date") + "-" + memo.at("time") + ".caf");
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(documents()));
    EXPECT_FALSE(fs::exists(home.dataHome() + "/tavrel/tmp/recordedFile.caf"));

    const audiotest::PeerView probe = audiotest::ffprobe(path);
    const audiotest::PeerView info = audiotest::sndfileInfo(path);
    ASSERT_TRUE(probe.ok && info.ok);
    EXPECT_EQ(probe.codec, "pcm_s16le");
    EXPECT_EQ(probe.rate, 48000);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_EQ(info.frames, probe.frames);
    EXPECT_NEAR(static_cast<double>(probe.frames), 2 * 48000.0, 0.1 * 48000);

    // Ctrl-C ends a take without a limit and files it.
    const Outcome interrupted = cli({"record", "--audio", "virtual"}, 60, "recording 0:01");
    ASSERT_EQ(interrupted.status, 0) << interrupted.err;
    const auto [thirdId, thirdPath] =
        filedMemo(interrupted.out.substr(interrupted.out.find("Memo ")));
    // A second had passed; the buffer under way at the stop may be shorter than a full one.
    EXPECT_GT(audiotest::ffprobe(thirdPath).frames, 44100 / 2);
    ASSERT_EQ(cli({"rm", std::to_string(thirdId), "--yes"}).status, 0);

    // --label names the file and labels the memo.
    const Outcome labelled =
        cli({"record", "--seconds", "1", "--audio", "virtual", "--label", "None"});
    ASSERT_EQ(labelled.status, 0) << labelled.err;
    const auto second = rows().at(2);
    EXPECT_EQ(second.at("memoLabel"), "None");
    EXPECT_EQ(fs::path(second.at("file")).filename().string().rfind("None-", 0), 0u);

    // The JSON list is newest first and its lengths are the files'.
    const Outcome listed = cli({"list", "--json"});
    ASSERT_EQ(listed.status, 0);
    const nlohmann::json memos = nlohmann::json::parse(listed.out);
    ASSERT_EQ(memos.size(), 2u);
    EXPECT_EQ(memos[0]["id"], 2);
    EXPECT_EQ(memos[1]["file"], path);
    EXPECT_NEAR(memos[1]["duration"].get<double>(), probe.frames / 48000.0, 0.001);
}

// A muted microphone is named on the status line after three seconds; the take is still filed.
TEST_F(CliTest, RecordNamesASilentMicrophone) {
    const Outcome take = cli({"record", "--seconds", "4.5", "--audio", "virtual:input=silence"});
    ASSERT_EQ(take.status, 0) << take.err;
    auto line = [&](const std::string& clock) {
        const std::size_t at = take.out.find("recording " + clock);
        return at == std::string::npos ? std::string("<none>")
                                       : take.out.substr(at, take.out.find('\n', at) - at);
    };
    const std::string warning = "The microphone sends silence. Is it muted?";
    EXPECT_EQ(line("0:02").find(warning), std::string::npos) << take.out;
    EXPECT_NE(line("0:04").find(warning), std::string::npos) << take.out;
    EXPECT_EQ(rows().size(), 1u);
}

// Every export format, read back by ffprobe; an existing file is replaced only with --force.
TEST_F(CliTest, ExportWritesEachFormatAndNeverReplacesUnasked) {
    const Outcome take = cli(
        {"record", "--seconds", "1.5", "--audio", "virtual:rate=44100,channels=2,input=tone:440"});
    ASSERT_EQ(take.status, 0) << take.err;
    const std::string memoFile = rows().at(1).at("file");
    const double seconds = ffprobeSeconds(memoFile);

    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::string codec;
    };
    const std::string out = home.filePath("out");
    fs::create_directories(out);
    const Case cases[] = {
        {{"export", "1", out + "/a.wav"}, out + "/a.wav", "pcm_s16le"},
        {{"export", "1", out + "/b.flac"}, out + "/b.flac", "flac"},
        {{"export", "1", out + "/c.ogg"}, out + "/c.ogg", "vorbis"},
        {{"export", "1", out + "/d.audio", "--format", "flac"}, out + "/d.audio", "flac"},
        {{"export", "1", out},
         out + "/" + fs::path(memoFile).stem().string() + ".wav",
         "pcm_s16le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome got = cli(c.args);
        ASSERT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, c.file + "\n");
        const audiotest::PeerView probe = audiotest::ffprobe(c.file);
        EXPECT_EQ(probe.codec, c.codec);
        EXPECT_EQ(probe.rate, 44100);
        EXPECT_EQ(probe.channels, 2);
        EXPECT_NEAR(ffprobeSeconds(c.file), seconds, 0.05);
    }

    const auto size = fs::file_size(out + "/b.flac");
    const Outcome refused = cli({"export", "1", out + "/b.flac", "--format", "wav"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("already exists; add --force"), std::string::npos) << refused.err;
    EXPECT_EQ(fs::file_size(out + "/b.flac"), size);
    EXPECT_EQ(audiotest::ffprobe(out + "/b.flac").codec, "flac");

    ASSERT_EQ(cli({"export", "1", out + "/b.flac", "--format", "wav", "--force"}).status, 0);
    EXPECT_EQ(audiotest::ffprobe(out + "/b.flac").codec, "pcm_s16le");
    // Nothing but the finished files is left in the folder.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        ++files;
    }
    EXPECT_EQ(files, std::size(cases));
}

// Imports are dated by the file's modification time and named by the filing rule.
TEST_F(CliTest, ImportFilesSoundFilesAsMemos) {
    const std::string flac = home.filePath("talk.flac");
    ASSERT_EQ(run("ffmpeg -v error -f lavfi -i sine=frequency=330:sample_rate=22050:duration=1.5 "
                  "-ac 2 " +
                  quote(flac))
                  .exitCode,
              0);
    ASSERT_EQ(run("touch -d '2026-03-04 05:06:07' " + quote(flac)).exitCode, 0);
    ASSERT_EQ(cli({"label", "add", "Talks"}).status, 0);

    const Outcome flacImport = cli({"import", flac, "--label", "Talks"});
    ASSERT_EQ(flacImport.status, 0) << flacImport.err;
    const auto [id, path] = filedMemo(flacImport.out);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(path, documents() + "/Talks-2026_03_04-05:06:07.caf");
    const auto memo = rows().at(1);
    EXPECT_EQ(memo.at("memoLabel"), "Talks");
    EXPECT_EQ(memo.at("date"), "2026_03_04");
    EXPECT_EQ(memo.at("time"), "05:06:07");
    const audiotest::PeerView probe = audiotest::ffprobe(path);
    EXPECT_EQ(probe.codec, "pcm_s16le");
    EXPECT_EQ(probe.rate, 22050);
    EXPECT_EQ(probe.channels, 2);
    EXPECT_EQ(probe.frames, audiotest::ffprobe(flac).frames);

    // The same file again: the same second gets "-2", as a second take would.
    const Outcome again = cli({"import", flac, "--label", "Talks"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(filedMemo(again.out).second, documents() + "/Talks-2026_03_04-05:06:07-2.caf");

    // A linear PCM file of the shared corpus, named by the checked label.
    bool imported = false;
    for (const auto& expected : audiotest::expectedCorpus()) {
        if (expected.formatId != "lpcm" || expected.readerFrames <= 0)
            continue;
        const Outcome corpus = cli({"import", audiotest::corpusFile(expected.name)});
        ASSERT_EQ(corpus.status, 0) << expected.name << ": " << corpus.err;
        const std::string memoFile = filedMemo(corpus.out).second;
        EXPECT_EQ(fs::path(memoFile).filename().string().rfind("None-", 0), 0u);
        EXPECT_EQ(audiotest::sndfileInfo(memoFile).frames, expected.readerFrames);
        imported = true;
        break;
    }
    EXPECT_TRUE(imported) << "the corpus holds no linear PCM file";
}

// Play at a speed, with the silence skipped: tone, 2 s of silence, tone plays as 2.2 s of the
// memo, at 2x in 1.1 s, heard through the virtual device's output file.
TEST_F(CliTest, PlayGoesFasterAndSkipsTheSilence) {
    const std::string wav = home.filePath("pause.wav");
    ASSERT_EQ(run("ffmpeg -v error -f lavfi -i "
                  "'aevalsrc=0.5*sin(2*PI*440*t)*(lt(t\\,1)+gte(t\\,3)):s=44100:d=4' " +
                  quote(wav))
                  .exitCode,
              0);
    ASSERT_EQ(cli({"import", wav}).status, 0);
    const struct {
        std::vector<std::string> options;
        int status;
        double seconds; // heard
        std::string out, err;
    } cases[] = {
        {{"--speed", "2", "--skip-silence"}, 0, 1.1, "Saved 0:02", ""},
        {{"--skip-silence"}, 0, 2.2, "Saved 0:01", ""},
        {{"--speed", "1.5"}, 0, 4 / 1.5, "", ""},
        {{"--speed", "4"}, 2, 0, "", "--speed takes a number from 0.5 to 3, not \"4\""},
        {{"--speed", "fast"}, 2, 0, "", "--speed takes a number"},
    };
    for (const auto& c : cases) {
        const std::string out = home.filePath("heard.caf");
        fs::remove(out);
        std::vector<std::string> args{"play", "1", "--audio", "virtual:output=file:" + out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options.front() + " " + c.options.back());
        const Outcome got = cli(args);
        EXPECT_EQ(got.status, c.status) << got.err;
        EXPECT_NE(got.out.find(c.out), std::string::npos) << got.out;
        EXPECT_NE(got.err.find(c.err), std::string::npos) << got.err;
        if (c.status == 0)
            EXPECT_NEAR(ffprobeSeconds(out), c.seconds, 0.15);
        else
            EXPECT_FALSE(fs::exists(out));
    }
}

// A library not made yet (no database, or the empty file an interrupted first start leaves)
// reads as empty, with the built-in label; labels reach a terminal with their control
// characters escaped.
TEST_F(CliTest, ANewLibraryReadsEmptyAndLabelsCannotDriveTheTerminal) {
    fs::create_directories(documents());
    std::ofstream(documents() + "/datas.sqlite");
    const Outcome list = cli({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "");
    EXPECT_EQ(cli({"labels"}).out, "* None\n");

    const std::string red = "\x1b[31mRed\x1b]0;owned\x07";
    ASSERT_EQ(cli({"label", "add", red}).status, 0);
    // On a real terminal (script gives the command one).
    const auto onTerminal = [&](const std::string& command) {
        return run("XDG_DATA_HOME=" + quote(home.dataHome()) +
                   " XDG_CONFIG_HOME=" + quote(home.configHome()) + " script -qec " +
                   quote(std::string(TAVREL_CLI_BINARY) + " " + command) + " /dev/null")
            .output;
    };
    const std::string shown = onTerminal("labels");
    EXPECT_NE(shown.find("\\x1b[31mRed\\x1b]0;owned\\x07"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    // Piped, the label is passed on as it is.
    EXPECT_NE(cli({"labels"}).out.find(red), std::string::npos);
}

// The list's columns line up however wide a label's characters are, and a memo's length is
// rounded to whole seconds as the app's list rounds it.
TEST_F(CliTest, TheListLinesUpWideLabelsAndRoundsLengthsAsTheApp) {
    const std::string flac = home.filePath("talk.flac");
    ASSERT_EQ(
        run("ffmpeg -v error -f lavfi -i sine=frequency=330:sample_rate=22050:duration=2.647 " +
            quote(flac))
            .exitCode,
        0);
    ASSERT_EQ(run("touch -d '2026-03-04 05:06:07' " + quote(flac)).exitCode, 0);
    for (const std::string label : {"Café ☕", "Work"}) {
        ASSERT_EQ(cli({"label", "add", label}).status, 0);
        ASSERT_EQ(cli({"import", flac, "--label", label}).status, 0);
    }
    const std::string out = cli({"list"}).out;
    // Columns as a terminal shows them: "☕" takes two, "é" one.
    const auto columns = [](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                continue;
            n += text.compare(i, 3, "☕") == 0 ? 2 : 1;
        }
        return n;
    };
    std::set<std::size_t> dateColumns;
    std::istringstream lines(out);
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t date = line.find("2026_03_04");
        if (date == std::string::npos)
            continue;
        ++rows;
        dateColumns.insert(columns(line.substr(0, date)));
        EXPECT_NE(line.find("  0:03  "), std::string::npos) << line; // 2.647 s: as the app's "0:3"
    }
    EXPECT_EQ(rows, 2) << out;
    EXPECT_EQ(dateColumns.size(), 1u) << out;
}

// The list runs newest first (by id, as SQLite orders them) whatever order the table holds its
// rows in: as filed, restored out of order, or with an id stored as text; whole and by label.
TEST_F(CliTest, TheListRunsNewestFirstWhateverOrderTheTableHolds) {
    struct Case {
        const char* what;
        std::vector<std::string> ids; // in the table's order; quoted ones are stored as text
    };
    const Case cases[] = {
        {"as filed", {"1", "2", "3", "4", "5"}},
        {"a gap and a negative id", {"-5", "2", "10", "11", "40"}},
        {"restored out of order", {"3", "1", "5", "2", "4"}},
        {"falling", {"5", "4", "3", "2", "1"}},
        {"one id stored as text", {"1", "'two'", "3", "4", "5"}},
        {"rising until the last", {"1", "2", "3", "5", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home.dataHome());
        ASSERT_EQ(cli({"label", "add", "Talks"}).status, 0);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((documents() + "/datas.sqlite").c_str(), &db), SQLITE_OK);
        for (std::size_t k = 0; k < c.ids.size(); ++k) {
            const std::string file = documents() + "/m" + std::to_string(k) + ".caf";
            const std::string insert =
                "INSERT INTO memoList (id, date, time, memoLabel, length, file) VALUES (" +
                c.ids[k] + ", '2026_01_0" + std::to_string(k + 1) + "', '10:00:00', '" +
                (k % 2 == 0 ? "Talks" : "None") + "', '1', '" + file + "')";
            ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        // What SQLite itself gives, newest first.
        const auto expected = [&](const std::string& where) {
            std::vector<std::string> files;
            sqlite3_stmt* statement = nullptr;
            const std::string query = "SELECT file FROM memoList " + where + " ORDER BY id DESC";
            sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr);
            while (sqlite3_step(statement) == SQLITE_ROW)
                files.emplace_back(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
            return files;
        };
        const std::vector<std::string> all = expected("");
        const std::vector<std::string> talks = expected("WHERE memoLabel = 'Talks'");
        sqlite3_close(db);
        ASSERT_EQ(all.size(), c.ids.size());

        for (const auto& [args, want] :
             std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
                 {{"list", "--json"}, all}, {{"list", "--json", "--label", "Talks"}, talks}}) {
            const Outcome listed = cli(args);
            ASSERT_EQ(listed.status, 0) << listed.err;
            std::vector<std::string> files;
            for (const auto& memo : nlohmann::json::parse(listed.out)) {
                files.push_back(memo["file"].get<std::string>());
                // An id stored as text shows as 0, as the app's list reads it.
                const std::string stored = c.ids[static_cast<std::size_t>(
                    std::stoi(files.back().substr(files.back().rfind("/m") + 2)))];
                EXPECT_EQ(memo["id"].get<int>(), stored.front() == '\'' ? 0 : std::stoi(stored));
            }
            EXPECT_EQ(files, want) << args.back();
        }
        // The table's order backwards, plainly: the same order as --json.
        const std::string text = cli({"list"}).out;
        std::vector<std::string> shown;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.find(".caf") != std::string::npos)
                shown.push_back(line.substr(line.rfind(' ') + 1));
        EXPECT_EQ(shown, all) << text;
    }
}

// A closed terminal (SIGHUP) ends an import or an export as Ctrl-C does: nothing half-written is
// left. A temporary that a kill left in Documents goes at the next command that writes.
TEST_F(CliTest, AClosedTerminalLeavesNoPartialFile) {
    // Long enough to be caught in the middle: an hour of noise, slow to decode.
    const std::string flac = home.filePath("long.flac");
    ASSERT_EQ(
        run("ffmpeg -v error -f lavfi -i anoisesrc=duration=3600:sample_rate=16000 " + quote(flac))
            .exitCode,
        0);
    const auto hidden = [](const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().filename().string().front() == '.')
                names.push_back(entry.path().filename().string());
        return names;
    };
    // Hung up once the conversion has begun writing.
    const Outcome import =
        cli({"import", flac}, 120, {}, SIGHUP, [&] { return !hidden(documents()).empty(); });
    EXPECT_EQ(import.status, 1) << import.out << import.err;
    EXPECT_NE(import.err.find("interrupted"), std::string::npos) << import.err;
    EXPECT_TRUE(hidden(documents()).empty());
    EXPECT_TRUE(rows().empty());

    ASSERT_EQ(cli({"import", flac}, 120).status, 0);
    const std::string out = home.filePath("out.ogg");
    const Outcome exported =
        cli({"export", "1", out}, 120, {}, SIGHUP, [&] { return !hidden(home.path()).empty(); });
    EXPECT_EQ(exported.status, 1) << exported.out << exported.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(hidden(home.path()).empty());

    // What a kill (no chance to clean up) leaves: only our own temporaries go.
    const std::string left = documents() + "/.Talks-2026_01_01-00:00:00.caf.Ab12Cd";
    const std::string mine = documents() + "/.notes.caf";
    std::ofstream(left) << "half an import";
    std::ofstream(mine) << "the user's own";
    ASSERT_EQ(cli({"label", "add", "Talks"}).status, 0);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(mine));
}

// One backup round into the folder container the settings name, and the restore from it.
TEST_F(CliTest, BackupAndRestoreGoThroughTheContainerOfTheSettings) {
    const std::string container = home.filePath("cloud");
    fs::create_directories(container);
    fs::create_directories(home.configHome() + "/tavrel");
    std::ofstream(home.configHome() + "/tavrel/tavrel.conf")
        << "[General]\ncloudContainer=" << container << "\n";
    ASSERT_EQ(cli({"record", "--seconds", "1", "--audio", "virtual"}).status, 0);
    const std::string name = fs::path(rows().at(1).at("file")).filename().string();

    const Outcome backup = cli({"backup"});
    ASSERT_EQ(backup.status, 0) << backup.err;
    EXPECT_NE(backup.out.find("1 copied"), std::string::npos) << backup.out;
    const std::string copy = container + "/Documents/" + name;
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(fs::file_size(copy), fs::file_size(rows().at(1).at("file")));
    // A second round finds the copy there and keeps it.
    EXPECT_NE(cli({"backup"}).out.find("0 copied, 1 already there"), std::string::npos);

    // The library is rebuilt from the container: a memo never backed up goes (to the Trash).
    ASSERT_EQ(cli({"record", "--seconds", "1", "--audio", "virtual", "--label", "None"}).status, 0);
    ASSERT_EQ(rows().size(), 2u);
    const Outcome restore = cli({"restore", "--yes"});
    ASSERT_EQ(restore.status, 0) << restore.err;
    EXPECT_NE(restore.out.find("Restored 1 memos"), std::string::npos) << restore.out;
    const auto restored = rows();
    ASSERT_EQ(restored.size(), 1u);
    const auto& [id, memo] = *restored.begin();
    EXPECT_EQ(fs::path(memo.at("file")).filename().string(), name);
    EXPECT_TRUE(fs::exists(memo.at("file")));

    // A merge adds what the library lacks and keeps the rest.
    ASSERT_EQ(cli({"record", "--seconds", "1", "--audio", "virtual"}).status, 0);
    fs::copy_file(copy, container + "/Documents/Talks-2020_02_02-02:02:02.caf");
    const Outcome merge = cli({"restore", "--merge"});
    ASSERT_EQ(merge.status, 0) << merge.err;
    EXPECT_NE(merge.out.find("Added 1 memos"), std::string::npos) << merge.out;
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(rows().rbegin()->second.at("memoLabel"), "Talks");
    EXPECT_NE(cli({"restore", "--merge"}).out.find("Added 0 memos"), std::string::npos);

    // Deleting a memo deletes its cloud copy, as the app does.
    ASSERT_EQ(cli({"rm", std::to_string(id), "--yes"}).status, 0);
    EXPECT_FALSE(fs::exists(copy));
}

// A backup that fails says why on its one line, and counts the memo as failed.
TEST_F(CliTest, ABackupThatFailsSaysWhy) {
    fs::create_directories(home.configHome() + "/tavrel");
    // Nothing listens on the discard port of this machine.
    std::ofstream(home.configHome() + "/tavrel/tavrel.conf")
        << "[General]\ncloudContainer=http://127.0.0.1:9/dav/\n";
    ASSERT_EQ(cli({"record", "--seconds", "1", "--audio", "virtual"}).status, 0);
    const Outcome backup = cli({"backup"});
    EXPECT_EQ(backup.status, 1);
    EXPECT_NE(backup.out.find("0 copied, 0 already there, 1 failed"), std::string::npos)
        << backup.out;
    EXPECT_NE(backup.err.find("the backup to http://127.0.0.1:9/dav/ failed: "), std::string::npos)
        << backup.err;
    EXPECT_NE(backup.err.find("could not reach the server"), std::string::npos) << backup.err;
    EXPECT_EQ(std::count(backup.err.begin(), backup.err.end(), '\n'), 1) << backup.err;
}

// Only one writer: the app (or another tavrel-cli) holding the library keeps writers out;
// readers go on.
TEST_F(CliTest, TheLockRefusesASecondWriter) {
    ASSERT_EQ(cli({"record", "--seconds", "1", "--audio", "virtual"}).status, 0);
    tavrel::DataFolderLock held(home.dataHome() + "/tavrel");
    ASSERT_EQ(held.acquire(), tavrel::DataFolderLock::Result::Acquired);

    const std::string holder = "in use by process " + std::to_string(::getpid());
    for (const std::vector<std::string>& writer :
         {std::vector<std::string>{"label", "add", "X"},
          std::vector<std::string>{"record", "--seconds", "1", "--audio", "virtual"},
          std::vector<std::string>{"rm", "1", "--yes"}}) {
        const Outcome refused = cli(writer);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(holder), std::string::npos) << refused.err;
    }
    EXPECT_EQ(rows().size(), 1u);

    const Outcome listed = cli({"list", "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(nlohmann::json::parse(listed.out).size(), 1u);
    EXPECT_EQ(cli({"labels"}).status, 0);
    const Outcome exported = cli({"export", "1", home.filePath("copy.wav")});
    EXPECT_EQ(exported.status, 0) << exported.err;
}

// The commands that need only the store load no sound, sound-file or network library; each other
// command gets the one it needs in its helper. Seen in the dynamic loader's own account.
TEST_F(CliTest, EachCommandLoadsOnlyTheLibrariesItNeeds) {
    ASSERT_EQ(cli({"label", "add", "Talks"}).status, 0);
    ASSERT_EQ(cli({"record", "--seconds", "1", "--audio", "virtual"}).status, 0);
    const std::vector<std::string> heavy = {"libasound.so", "libsndfile.so", "libcurl.so",
                                            "libxml2.so", "libsecret-1.so"};
    struct Case {
        std::vector<std::string> args;
        int status;
        std::set<std::string> loads;  // of `heavy`; the others must not be loaded
        std::set<std::string> either; // of `heavy`: may be loaded or not
    };
    const Case cases[] = {
        {{"list", "--json"}, 0, {}, {}},
        {{"list", "--label", "Talks"}, 0, {}, {}},
        {{"labels"}, 0, {}, {}},
        {{"relabel", "1", "Talks"}, 0, {}, {}},
        {{"label", "check", "Talks"}, 0, {}, {}},
        {{"record", "--seconds", "1", "--audio", "virtual"}, 0, {"libasound.so"}, {}},
        {{"export", "1", home.filePath("take.wav")}, 0, {"libsndfile.so"}, {"libasound.so"}},
        {{"backup"}, 1, {"libcurl.so", "libxml2.so", "libsecret-1.so"}, {}},
    };
    ScopedVariable debug("LD_DEBUG", "files");
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        SCOPED_TRACE("tavrel-cli " + shown);
        const Outcome got = cli(c.args);
        EXPECT_EQ(got.status, c.status)
            << got.err.substr(got.err.size() > 500 ? got.err.size() - 500 : 0);
        for (const std::string& library : heavy) {
            if (c.either.count(library) != 0)
                continue;
            const bool loaded = got.err.find("file=" + library) != std::string::npos;
            EXPECT_EQ(loaded, c.loads.count(library) != 0) << library;
        }
    }
}

// A tavrel-cli without its helpers still does what it runs itself, and names the helper that a
// command needs.
TEST_F(CliTest, AMissingHelperIsNamed) {
    fs::create_directories(home.filePath("bin"));
    binary = home.filePath("bin/tavrel-cli");
    fs::copy_file(TAVREL_CLI_BINARY, binary);

    const Outcome listed = cli({"list", "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "[]\n");
    for (const auto& [args, helper] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"record", "--seconds", "1", "--audio", "virtual"}, "tavrel-cli-audio"},
             {{"import", home.filePath("missing.wav")}, "tavrel-cli-transfer"},
             {{"backup"}, "tavrel-cli-cloud"}}) {
        const Outcome refused = cli(args);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("this command needs " + helper + ", which is missing"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
    EXPECT_TRUE(rows().empty());
}

} // namespace
