/*
 * Fetches a password through libsecret's blocking calls, matched by service and account
 * attributes, and falls back to running the user's shell command with posix_spawn and taking the
 * first line of its output. Store and remove use the same schema, so they act on the entry
 * password() reads. Output buffers are zeroed before they are dropped, and no error text includes
 * them.
 */
#include "Secrets.h"

#include <libsecret/secret.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrel {

namespace {

// At most this much of the command's output is kept; the size is checked before each append, so
// one read can take it up to a buffer past this.
constexpr std::size_t kMaxCommandOutput = 64 * 1024;

const SecretSchema* schema() {
    // Matched on service and account only, so an entry stored with secret-tool is found too.
    static const SecretSchema kSchema = {"org.tavrel.Password",
                                         SECRET_SCHEMA_DONT_MATCH_NAME,
                                         {
                                             {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         },
                                         0,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
    return &kSchema;
}

void wipe(std::string& text) {
    // Stores go through a volatile pointer so the compiler cannot drop them as dead writes.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

// Takes the message out of a GError and frees it.
std::string messageOf(GError* gerror) {
    std::string text = gerror != nullptr && gerror->message != nullptr ? gerror->message : "";
    // Frees the error; the caller must not use it afterwards.
    g_clear_error(&gerror);
    return text;
}

} // namespace

Outcome<std::string> Secrets::password(const std::string& service, const std::string& account,
                                       const std::string& command) {
    GError* gerror = nullptr;
    gchar* stored =
        secret_password_lookup_sync(schema(), nullptr, &gerror, "service", service.c_str(),
                                    "account", account.c_str(), nullptr);
    std::string keyringProblem;
    if (stored != nullptr) {
        std::string result = stored;
        secret_password_free(stored);
        return result;
    }
    // No stored password and no error means the keyring answered but has nothing for this pair.
    if (gerror != nullptr)
        keyringProblem = "the keyring could not be asked (" + messageOf(gerror) + ")";
    else
        keyringProblem = "the keyring holds no password for " + account;
    if (command.empty())
        return Outcome<std::string>::failed(keyringProblem + " and no password command is set");
    // The keyring's reason is dropped here: the caller sees only the command's outcome.
    return passwordFromCommand(command);
}

Outcome<std::string> Secrets::passwordFromCommand(const std::string& command) {
    using Password = Outcome<std::string>;
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child, except the write end made its stdout.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return Password::failed(std::string("could not run the password command: ") +
                                std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The command reads end of input at once instead of our stdin.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The command's errors (a locked store, a wrong pass phrase) go to our stderr as they are.
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    // After this, our write end is closed so read() sees end of file once the command exits;
    // otherwise the loop below would wait forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // posix_spawn returns the error number rather than setting errno.
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return Password::failed(std::string("could not run the password command: ") +
                                std::strerror(spawned));
    }

    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is end of file; any other read error ends reading with what came so far.
        if (got <= 0)
            break;
        // Read to the end so the command never blocks on a full pipe, keeping only the start.
        if (output.size() < kMaxCommandOutput)
            output.append(buffer, static_cast<std::size_t>(got));
    }
    std::memset(buffer, 0, sizeof buffer);
    ::close(pipeFds[0]);
    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // A non-zero exit or a signal fails without the output, which is wiped first.
    if (WIFSIGNALED(status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        wipe(output);
        return Password::failed(WIFSIGNALED(status)
                                    ? "the password command was stopped by signal " +
                                          std::to_string(WTERMSIG(status))
                                    : "the password command failed with exit status " +
                                          std::to_string(WEXITSTATUS(status)));
    }
    // Keeps up to the first newline, or everything when there is none; with the carriage return
    // dropped below, output abc CR LF xyz gives abc.
    std::string line = output.substr(0, output.find('\n'));
    wipe(output);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        return Password::failed("the password command printed no password");
    return line;
}

Outcome<> Secrets::storeInKeyring(const std::string& service, const std::string& account,
                                  const std::string& label, const std::string& password) {
    GError* gerror = nullptr;
    if (secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   password.c_str(), nullptr, &gerror, "service", service.c_str(),
                                   "account", account.c_str(), nullptr))
        return Outcome<>::succeeded();
    return Outcome<>::failed("could not save the password in the keyring (" + messageOf(gerror) +
                             ")");
}

Outcome<> Secrets::removeFromKeyring(const std::string& service, const std::string& account) {
    GError* gerror = nullptr;
    secret_password_clear_sync(schema(), nullptr, &gerror, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    // The call's own result (whether anything was removed) is not used, so an entry that was never
    // there also counts as success.
    if (gerror == nullptr)
        return Outcome<>::succeeded();
    return Outcome<>::failed("could not remove the password from the keyring (" +
                             messageOf(gerror) + ")");
}

} // namespace tavrel
