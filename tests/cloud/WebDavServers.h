#pragma once

// Servers the cloud tests talk to, all on 127.0.0.1 and stopped by the test: a real WebDAV
// server (rclone) and a tiny HTTP server answering from a script, for faults a real server
// will not produce on demand.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace cloudtest {

// The two kinds of container a suite runs on, named in test names.
enum class Backend { Folder, WebDav };
inline void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Folder ? "a folder" : "a WebDAV server");
}

// A file's bytes (empty when it cannot be read).
std::string contentsOf(const std::string& path);

// A port on 127.0.0.1 that nothing listens on right now.
int freePort();

// Waits (at most `seconds`) until something accepts connections on 127.0.0.1:port.
bool waitForPort(int port, double seconds);

// A child process started with posix_spawnp, its stdout and stderr in `logPath`; killed and
// reaped when destroyed.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath,
                 const std::map<std::string, std::string>& environment = {},
                 const std::string& input = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    void stop();
    std::string log() const;

  private:
    pid_t pid_ = -1;
    std::string logPath_;
};

// `rclone serve webdav` over a folder, with a user name and password.
class RcloneServer {
  public:
    static bool available();

    RcloneServer(const std::string& folder, const std::string& user, const std::string& password,
                 const std::string& scratch);
    // Whether it answers (waited for, bounded, in the constructor).
    bool ready() const { return ready_; }
    std::string url() const; // http://127.0.0.1:PORT/
    std::string log() const { return process_.log(); }
    // The uploads (PUT requests) it has taken so far, as its log tells.
    int uploads() const;

  private:
    int port_;
    ChildProcess process_;
    bool ready_ = false;
};

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

struct HttpAnswer {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::string> headers;
    std::string body;
    bool hang = false; // accept the request and never answer
    // Announce the whole body but send only this much of it, then close.
    std::size_t cutBodyAt = std::string::npos;
};

// A JSON answer with the status line a service gives.
HttpAnswer jsonAnswer(int status, const std::string& body);

// Answers each request with what the script gives for it, one request per connection.
class ScriptedServer {
  public:
    using Script = std::function<HttpAnswer(const HttpRequest&)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url() const; // http://127.0.0.1:PORT/
    int port() const { return port_; }
    std::vector<HttpRequest> requests() const;

  private:
    void serve();
    void handle(int fd);

    Script script_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

} // namespace cloudtest
