/*
 * Sends an opened MessageSource over SMTP with one libcurl easy handle. send refuses a plain link
 * unless SecureLink finds the server on this machine, then registers three callbacks that share
 * one Transfer: readMessage pulls the message from the source, onProgress reports its byte counts
 * and can stop the send, and onDebug keeps the server's last refusal. A failed perform is turned
 * into one readable reason from that shared state.
 */
#include "SmtpClient.h"

#include "platform/network/SecureLink.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace tavrel {

namespace {

// State shared by the three callbacks for one send; it lives on send's stack, so the callbacks may
// only run inside curl_easy_perform.
struct Transfer {
    MessageSource* source = nullptr;
    const SmtpClient::Progress* progress = nullptr;
    std::string serverReply; // the last refusal the server sent (4xx/5xx)
    bool stopped = false;
};

size_t readMessage(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const long long n = transfer->source->read(buffer, size * count);
    // A negative read aborts the upload; the reason stays in the source's error(), which send then
    // reports.
    return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

// Reports the source's own counts, not curl's, so sent and total are message bytes; a false from
// the callback sets stopped, and the nonzero return makes libcurl abort.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->progress != nullptr && *transfer->progress &&
        !(*transfer->progress)(transfer->source->bytesRead(), transfer->source->totalSize())) {
        transfer->stopped = true;
        return 1;
    }
    return 0;
}

// Only the server's replies are looked at (never what we send: it holds the credentials).
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_HEADER_IN)
        return 0;
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // Keeps a line such as "550 5.1.1 User unknown"; a later 4xx or 5xx line replaces an earlier
    // one.
    if (line.size() >= 3 && (line[0] == '4' || line[0] == '5'))
        static_cast<Transfer*>(user)->serverReply = line;
    return 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

bool SmtpClient::send(const SmtpAccount& account, const std::string& password,
                      MessageSource& source, const std::vector<std::string>& recipients,
                      const Progress& progress, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (account.server.empty() || account.sender.empty())
        return fail("No mail account is set up.");
    if (recipients.empty())
        return fail("The message has no recipient.");
    // A plain link only to this machine, by the addresses the name resolves to; those are then
    // the ones connected to.
    std::string pin;
    // encrypted is false only for MailSecurity::None, and then the check passes only when the
    // server resolves to loopback addresses alone; pin gets the checked addresses for a named
    // host.
    if (!SecureLink::mayCarryCredentials(account.server, account.port,
                                         account.security != MailSecurity::None, &pin))
        return fail("The mail server " + account.server +
                    " would be reached without encryption; choose STARTTLS or TLS.");

    // A function-local static, so the global init runs once per process; a failed result is kept
    // and reported on every later call.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        return fail("Cannot start the network library.");
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return fail("Cannot start the network library.");

    const bool implicitTls = account.security == MailSecurity::Tls;
    std::string host = account.server;
    // An IPv6 literal needs brackets in the URL: "::1" becomes "[::1]", while an already bracketed
    // host is kept as it is.
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" +
                            std::to_string(account.port);
    const std::string from = "<" + account.sender + ">";
    std::unique_ptr<curl_slist, ListDeleter> to;
    for (const std::string& recipient : recipients) {
        curl_slist* grown = curl_slist_append(to.get(), ("<" + recipient + ">").c_str());
        if (grown == nullptr)
            return fail("Out of memory.");
        // Once the list is non-empty, curl_slist_append returns the same head, so releasing first
        // keeps reset from freeing the list it is handed; on failure the old list stays owned and
        // is freed on return.
        to.release();
        to.reset(grown);
    }

    Transfer transfer;
    transfer.source = &source;
    transfer.progress = &progress;
    char curlError[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
    if (account.security == MailSecurity::StartTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!account.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, account.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    if (!account.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, account.caFile.c_str());
    std::unique_ptr<curl_slist, ListDeleter> resolve(
        pin.empty() ? nullptr : curl_slist_append(nullptr, pin.c_str()));
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, to.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.totalSize()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Verbose output is what makes libcurl call onDebug; without it no server refusal would be
    // captured.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, account.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, account.idleTimeoutSeconds);
    // Less than one byte per second for idleTimeoutSeconds fails the transfer, so a stalled upload
    // ends like a silent server.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, account.idleTimeoutSeconds);

    const CURLcode result = curl_easy_perform(c);
    if (result == CURLE_OK)
        return true;
    // The checks go from most to least specific: a user stop and an unreadable attachment also end
    // with a failing result and would otherwise be reported as a server or network error.
    if (transfer.stopped)
        return fail("Sending was stopped.");
    if (!source.error().empty())
        return fail(source.error());
    if (!transfer.serverReply.empty())
        return fail("The mail server answered: " + transfer.serverReply);
    const std::string what = curlError[0] != '\0' ? curlError : curl_easy_strerror(result);
    if (result == CURLE_OPERATION_TIMEDOUT)
        return fail("The mail server " + account.server + " did not answer in time (" + what +
                    ").");
    if (result == CURLE_SSL_CONNECT_ERROR || result == CURLE_USE_SSL_FAILED ||
        result == CURLE_PEER_FAILED_VERIFICATION)
        return fail("No secure connection to " + account.server + ": " + what);
    return fail("Cannot send through " + account.server + ": " + what);
}

} // namespace tavrel
