#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrel {

// One mailbox: an optional display name and the address itself.
struct MailAddress {
    std::string name;
    std::string address;
};

// A plain-text mail with at most one file attached, read from disk only while the message is
// written out.
struct MailMessage {
    MailAddress from;
    std::vector<MailAddress> to;
    std::vector<MailAddress> cc;
    std::string subject;
    std::string body; // plain text, UTF-8
    std::string attachmentPath;
    std::string attachmentName; // as the recipient sees it (UTF-8)
    std::string attachmentType = "application/octet-stream";
};

// Header encoding: nothing a user types reaches a header raw.
namespace mailheader {
// True for local@domain with an ASCII local part and a dotted host name.
bool isValidAddress(const std::string& address);
// Parses "a@b.org, Name <c@d.org>, \"Last, First\" <e@f.org>"; empty entries are skipped.
// False, with the offending entry named in `error`, on anything that is not an address.
bool parseAddressList(const std::string& text, std::vector<MailAddress>* out, std::string* error);
// Unstructured header text (a subject): line breaks and control characters become spaces;
// text that is not short printable ASCII goes out as RFC 2047 encoded words, folded.
std::string encodeText(const std::string& text);
// "Name <address>" with the name quoted or encoded as needed.
std::string formatAddress(const MailAddress& address);
// `name="value"` for plain ASCII values, else RFC 2231 `name*=utf-8''percent-encoded`.
std::string parameter(const std::string& name, const std::string& value);
} // namespace mailheader

// The message as RFC 5322 text with a MIME multipart body, produced piece by piece: the
// attachment is read and base64-encoded a block at a time, so a large file is never held whole.
class MessageSource {
  public:
    explicit MessageSource(MailMessage message);
    ~MessageSource();
    MessageSource(const MessageSource&) = delete;
    MessageSource& operator=(const MessageSource&) = delete;

    // Opens the attachment and lays out the headers; false with the reason otherwise.
    bool open(std::string* error);
    // Up to `size` bytes of the message; 0 at its end; -1 when the attachment cannot be read
    // (or changed size since open), with the reason in error().
    long long read(char* buffer, std::size_t size);
    // The whole message's length in bytes, known after open().
    std::uint64_t totalSize() const { return total_; }
    std::uint64_t bytesRead() const { return produced_; }
    const std::string& error() const { return error_; }

  private:
    bool fillEncoded();

    MailMessage message_;
    std::FILE* file_ = nullptr;
    std::uint64_t fileSize_ = 0;
    std::uint64_t fileRead_ = 0;
    std::string head_;    // headers, body part and the attachment part's headers
    std::string tail_;    // line end after the attachment and the closing boundary
    std::string pending_; // encoded attachment text not handed out yet
    std::size_t pendingAt_ = 0;
    std::size_t headAt_ = 0;
    std::size_t tailAt_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t produced_ = 0;
    std::string error_;
};

// Writes the whole message to `path` as a .eml file (through a temporary name, so a failed
// write leaves no partial file behind).
bool writeMessageFile(const MailMessage& message, const std::string& path, std::string* error);

} // namespace tavrel
