#include "WebDavServers.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// ChildProcess copies the parent's environment into the child's, so it reads it from here.
extern char** environ;

namespace cloudtest {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binds port 0, so the kernel picks a free port, and getsockname reads back the port it chose into
// *port. On any failure the socket is closed, -1 is returned and *port is left as it was.
int listenOnLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // The || chain stops at the first failing call, so later calls only run on a socket whose
    // earlier steps succeeded.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Waits up to `ms` for `fd` to be readable; false on timeout or when stopping.
bool waitReadable(int fd, int ms, const std::atomic<bool>& stopping) {
    // Polls in 50 ms slices, so a set stopping flag is seen within about 50 ms even during a 5000
    // ms wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && Clock::now() < deadline) {
        pollfd item{fd, POLLIN, 0};
        if (::poll(&item, 1, 50) > 0)
            return true;
    }
    return false;
}

// send may take only part of the text, so this loops until all of it is sent. MSG_NOSIGNAL makes a
// closed peer give an error instead of a SIGPIPE that would end the test process. On any error it
// stops without reporting.
void sendAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

// Works on a copy. The cast to unsigned char matters because std::tolower is undefined for
// negative char values, such as UTF-8 bytes.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// If the file cannot be opened, nothing is streamed and the result is an empty string.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lets the kernel pick a port, reads it, and closes the socket at once, so nothing holds the port
// after return. Returns 0 if the socket could not be set up.
int freePort() {
    int port = 0;
    const int fd = listenOnLoopback(&port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Makes a fresh socket for each attempt and closes it at once; a successful connect is the only
// sign of a listener. Retries every 20 ms, so 15 seconds allows roughly 750 attempts.
bool waitForPort(int port, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(port);
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// --- ChildProcess --------------------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath,
                           const std::map<std::string, std::string>& environment,
                           const std::string& input)
    : logPath_(logPath) {
    // Keeps each parent entry whose name is not in `environment`, then appends the given pairs. A
    // given key therefore replaces the parent's value instead of appearing twice. For example, a
    // parent RCLONE_CONFIG=a with {RCLONE_CONFIG: b} leaves only b.
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (environment.count(entry.substr(0, entry.find('='))) == 0)
            envText.push_back(entry);
    }
    for (const auto& [key, value] : environment)
        envText.push_back(key + "=" + value);
    // envp and args point into the strings of envText and argText, which must stay alive until
    // posix_spawnp returns. argv is copied because spawn wants non-const char*.
    std::vector<char*> envp, args;
    for (std::string& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = argv;
    for (std::string& arg : argText)
        args.push_back(arg.data());
    args.push_back(nullptr);

    // Feeds `input` through a pipe only when there is some and the pipe opens; otherwise stdin is
    // /dev/null, so the child never reads the test's own stdin. O_CLOEXEC shuts both pipe ends in
    // the child on exec, while the dup2 copy on STDIN_FILENO survives.
    int inputPipe[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty() && ::pipe2(inputPipe, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Order matters: stdout is opened on the log (truncating it) first, and only then duplicated
    // onto stderr, so both streams land in the same file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawnp looks up args[0] on PATH. On failure pid_ becomes -1, so started() is false.
    if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the read end, writes all of `input`, then closes the write end
    // so the child sees end of file.
    if (inputPipe[0] >= 0) {
        ::close(inputPipe[0]);
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t put = ::write(inputPipe[1], input.data() + done, input.size() - done);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        ::close(inputPipe[1]);
    }
}

ChildProcess::~ChildProcess() {
    stop();
}

// A WNOHANG waitpid that returns pid_ means the child has exited and is reaped. pid_ is cleared so
// no later call waits on that pid again. Any other result, including 0 for a live child, counts as
// running.
bool ChildProcess::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Sends SIGTERM and polls every 10 ms for up to 3 seconds. After that it sends SIGKILL and waits
// without WNOHANG, so the child is always reaped before pid_ is cleared.
void ChildProcess::stop() {
    if (!running())
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

// Reads whatever the child has written so far, which may end mid-line while it runs.
std::string ChildProcess::log() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- RcloneServer --------------------------------------------------------------------------

bool RcloneServer::available() {
    // Runs the shell's `command -v`, which exits with 0 only when rclone is found on PATH.
    return std::system("command -v rclone >/dev/null 2>&1") == 0;
}

// port_ is initialised before process_ because it is declared first, and process_'s command line
// uses it. RCLONE_CONFIG points rclone at a config file under `scratch` instead of the user's
// default one.
RcloneServer::RcloneServer(const std::string& folder, const std::string& user,
                           const std::string& password, const std::string& scratch)
    : port_(freePort()),
      process_({"rclone", "serve", "webdav", folder, "--addr", "127.0.0.1:" + std::to_string(port_),
                "--user", user, "--pass", password, "-v"},
               scratch + "/rclone.log", {{"RCLONE_CONFIG", scratch + "/rclone.conf"}}) {
    // The final running() check catches an rclone that exited, for example when the port was
    // taken, while some other program answers on that port.
    ready_ = process_.started() && waitForPort(port_, 15) && process_.running();
}

// Counts each occurrence of the marker in the log. The search resumes one past the last match, so
// no match is counted twice. The count only covers the log written so far.
int RcloneServer::uploads() const {
    const std::string text = log();
    int count = 0;
    for (std::size_t at = text.find(": PUT from "); at != std::string::npos;
         at = text.find(": PUT from ", at + 1))
        ++count;
    return count;
}

std::string RcloneServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// --- ScriptedServer ------------------------------------------------------------------------

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
    // Listens before starting the thread, so port_ and url() are valid once the constructor
    // returns and serve() never sees an unset listenFd_.
    listenFd_ = listenOnLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    // serve() and every wait in handle() check stopping_ at least every 50 ms or so, so the join
    // finishes promptly. The listening socket is closed only after the join, so the thread never
    // polls a closed descriptor.
    stopping_ = true;
    thread_.join();
    ::close(listenFd_);
}

std::string ScriptedServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<HttpRequest> ScriptedServer::requests() const {
    // Returns a copy under the lock, because the serving thread appends to requests_ at the same
    // time.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Handles one connection at a time: handle() runs to the end before the next accept. A slow or
// hanging answer therefore holds later connections in the listen backlog until it finishes.
void ScriptedServer::serve() {
    while (!stopping_) {
        // Wakes every 100 ms so a set stopping_ ends the loop.
        if (!waitReadable(listenFd_, 100, stopping_))
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        handle(fd);
        ::close(fd);
    }
}

void ScriptedServer::handle(int fd) {
    std::string data;
    char buffer[16384];
    // Appends up to 16 KiB per call and returns false on a 5-second timeout, a closed connection,
    // a receive error or stopping_. If it fails before the headers are complete, the request is
    // dropped with no answer and no record.
    auto readMore = [&]() {
        if (!waitReadable(fd, 5000, stopping_))
            return false;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos)
        if (!readMore())
            return;

    HttpRequest request;
    // The request line is split on whitespace into method and path; the HTTP version is ignored.
    std::istringstream head(data.substr(0, end));
    std::string line;
    std::getline(head, line);
    std::istringstream(line) >> request.method >> request.path;
    // getline splits on '\n', so a trailing '\r' is stripped. Lines with no colon are skipped,
    // names are lower-cased, leading spaces are cut from values, and a repeated header keeps its
    // last value. For example, "Content-Length:  12\r" becomes content-length = "12".
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::size_t value = line.find_first_not_of(' ', colon + 1);
        request.headers[lower(line.substr(0, colon))] =
            value == std::string::npos ? "" : line.substr(value);
    }
    // Drops the headers and the four bytes of the blank line, leaving only the body bytes already
    // received.
    data.erase(0, end + 4);
    // With no Content-Length the length is 0, so the body stays empty.
    const std::size_t length = request.headers.count("content-length") != 0
                                   ? std::stoul(request.headers["content-length"])
                                   : 0;
    // Reading with operator[] adds an empty "expect" entry when the client sent none, so every
    // recorded request has that key.
    const bool expectContinue = lower(request.headers["expect"]) == "100-continue";

    HttpAnswer answer;
    if (expectContinue) {
        // Decide before the body, as a server refusing an upload does.
        answer = script_(request);
        // For a refusal (status 300 or above) or a hang, no 100 Continue is sent and the buffered
        // bytes are discarded, so the recorded body is empty.
        if (answer.status >= 300 || answer.hang)
            data.clear();
        else
            sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    // Reads until `length` bytes are buffered or a read fails. The body is cut to `length`, so it
    // is shorter if the client stopped early, and any bytes beyond `length` are dropped.
    if (!expectContinue || (answer.status < 300 && !answer.hang)) {
        while (data.size() < length)
            if (!readMore())
                break;
        request.body = data.substr(0, length);
        if (!expectContinue)
            answer = script_(request);
    }
    {
        // Recorded before any answer goes out, so a test polling requests() can see a request
        // whose answer hangs.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    if (answer.hang) {
        // Hold the connection without a word until the client gives up or the test ends.
        while (!stopping_) {
            // Reads and discards anything the client sends. A receive of 0 or less means the
            // client closed, which ends the connection.
            pollfd item{fd, POLLIN, 0};
            if (::poll(&item, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
        }
        return;
    }
    // Content-Length always gives the full body size while cutBodyAt limits what is sent. With a
    // 100-byte body and cutBodyAt 40, the client is promised 100 bytes, gets 40, and then sees the
    // connection close. The default npos sends the whole body.
    std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
    for (const std::string& header : answer.headers)
        text += header + "\r\n";
    text +=
        "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    text += answer.body.substr(0, answer.cutBodyAt);
    // shutdown sends end of file after the answer. Reading until the client closes, or until 1
    // second passes with nothing to read, avoids closing with unread incoming bytes, which can
    // turn into a connection reset.
    sendAll(fd, text);
    ::shutdown(fd, SHUT_WR);
    // Let the client read the answer before the connection goes.
    while (waitReadable(fd, 1000, stopping_) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

// The reason is "OK" only for 200; every other status, 201 included, gets "Error". The JSON
// content type is set even for empty bodies such as the 404s.
HttpAnswer jsonAnswer(int status, const std::string& body) {
    HttpAnswer a;
    a.status = status;
    a.reason = status == 200 ? "OK" : "Error";
    a.headers = {"Content-Type: application/json"};
    a.body = body;
    return a;
}

} // namespace cloudtest
