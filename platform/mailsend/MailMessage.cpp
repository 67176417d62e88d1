/*
 * Builds a MIME mail (multipart/mixed with a UTF-8 plain-text body and at most one base64
 * attachment) and streams it out so the attachment is never held whole in memory.
 * MessageSource::open checks the attachment, puts every header and the body into head_ and the
 * closing boundary into tail_, and fixes total_ from the file size. read() then hands out head_,
 * the file encoded one block at a time by fillEncoded, and tail_, in that order, so open must
 * succeed first. writeMessageFile drains a source into a ".part" file and renames it into place.
 * The mailheader functions check, parse and encode addresses, header text and parameters.
 */
#include "MailMessage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

constexpr const char* kCrlf = "\r\n";
// 57 is a multiple of 3, so only the last line of a file can carry '=' padding and each line can
// be encoded on its own.
constexpr std::size_t kLineBytes = 57;    // 76 base64 characters per line
// A block is 57 * 1024 = 58368 bytes, a whole number of lines, so encoding block by block breaks
// lines exactly where encoding the whole file at once would.
constexpr std::size_t kBlockLines = 1024; // read the file 57 KiB at a time

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with '=' padding. For example the single byte 0x4d gives v = 0x4d0000, whose top
// two 6-bit groups are 19 and 16, so the output is "TQ==".
std::string base64(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One leftover byte yields two characters plus "==", and two leftover bytes yield three
    // characters plus "=".
    if (i < size) {
        unsigned v = data[i] << 16;
        if (i + 1 < size)
            v |= data[i + 1] << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64(const std::string& text) {
    return base64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// base64 in lines of 76 characters, each ended by CRLF.
std::string base64Lines(const unsigned char* data, std::size_t size) {
    std::string out;
    for (std::size_t at = 0; at < size; at += kLineBytes) {
        out += base64(data + at, std::min(kLineBytes, size - at));
        out += kCrlf;
    }
    return out;
}

std::uint64_t base64LinesSize(std::uint64_t size) {
    // Must equal the length base64Lines produces, because total_ is built from it. For 100 bytes
    // there are 2 lines, (102 / 3) * 4 = 136 characters and 4 CRLF bytes, so 140; a size of 0
    // gives 0.
    const std::uint64_t lines = (size + kLineBytes - 1) / kLineBytes;
    return (size + 2) / 3 * 4 + 2 * lines;
}

bool isPrintableAscii(const std::string& text) {
    // Tab and every byte of 0x7f or above fail, so UTF-8 text never counts as printable.
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// Length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
    // Lead bytes 0xf8..0xff and continuation bytes 0x80..0xbf count as one byte, so malformed
    // input still moves forward.
    if (lead >= 0xf0 && lead < 0xf8)
        return 4;
    if (lead >= 0xe0)
        return lead < 0xf0 ? 3 : 1;
    if (lead >= 0xc0)
        return 2;
    return 1;
}

std::string trim(const std::string& text) {
    // Only spaces and tabs are stripped, and all-blank text becomes empty.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string randomToken() {
    std::random_device device;
    // Two random_device draws seed the generator, and the token is 24 hex digits: 16 from one
    // 64-bit draw and 8 from the low 32 bits of the next.
    std::mt19937_64 generator((static_cast<std::uint64_t>(device()) << 32) ^ device());
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%016llx%08llx",
                  static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator() & 0xffffffffU));
    return buffer;
}

// RFC 5322 date in English whatever the locale.
std::string dateHeader() {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is seconds east of UTC, turned into minutes here; -16200 s is -270 minutes,
    // printed as "-0430".
    const long offset = local.tm_gmtoff / 60;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld",
                  days[local.tm_wday], local.tm_mday, months[local.tm_mon], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  std::labs(offset) / 60, std::labs(offset) % 60);
    return buffer;
}

std::string domainOf(const std::string& address) {
    const std::size_t at = address.rfind('@');
    // The last '@' starts the domain, and an address without one, including an empty From, gives
    // "localhost" so the Message-ID still has a domain.
    return at == std::string::npos ? std::string("localhost") : address.substr(at + 1);
}

std::string addressList(const std::vector<MailAddress>& list) {
    std::string out;
    for (const MailAddress& address : list) {
        if (!out.empty())
            out += ",\r\n ";
        out += mailheader::formatAddress(address);
    }
    return out;
}

bool bodyNeedsBase64(const std::string& body) {
    // Base64 is chosen for any byte of 0x80 or above, any control character but tab, CR and LF, or
    // any line over 900 characters; CR counts toward the line length and only LF resets it.
    std::size_t line = 0;
    for (char c : body) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            line = 0;
            continue;
        }
        if (u >= 0x80 || (u < 0x20 && c != '\t' && c != '\r') || ++line > 900)
            return true;
    }
    return false;
}

// Text lines ended by CRLF whatever they were ended by.
std::string crlfLines(const std::string& text) {
    // A lone CR, a lone LF and a CRLF each become one CRLF, so "a\rb\n" becomes "a\r\nb\r\n".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += kCrlf;
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            out += kCrlf;
        } else {
            out += text[i];
        }
    }
    // A missing final CRLF is added so the boundary that follows starts its own line; empty text
    // becomes a single CRLF.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, kCrlf) != 0)
        out += kCrlf;
    return out;
}

} // namespace

namespace mailheader {

bool isValidAddress(const std::string& address) {
    // The last '@' splits local part and domain; both must be non-empty and the whole address at
    // most 254 characters.
    const std::size_t at = address.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 >= address.size() || address.size() > 254)
        return false;
    for (std::size_t i = 0; i < at; ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        if (c <= 0x20 || c >= 0x7f || std::strchr("<>()[]\\,;:\"@", c) != nullptr)
            return false;
    }
    // No leading or trailing dot in the local part, and no ".." anywhere in the address, domain
    // included.
    if (address.front() == '.' || address[at - 1] == '.' || address.find("..") != std::string::npos)
        return false;
    const std::string domain = address.substr(at + 1);
    std::size_t label = 0;
    for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i == domain.size() || domain[i] == '.') {
            // At a dot or at the end, label is the length of the label just ended, so domain[i -
            // label] is its first character and domain[i - 1] its last. Testing label == 0 first
            // keeps i - 1 from reading before the start, so "a@b." and "a@-b.c" both fail.
            if (label == 0 || label > 63 || domain[i - 1] == '-' || domain[i - label] == '-')
                return false;
            label = 0;
            continue;
        }
        const auto c = static_cast<unsigned char>(domain[i]);
        if (!std::isalnum(c) && c != '-')
            return false;
        ++label;
    }
    return true;
}

bool parseAddressList(const std::string& text, std::vector<MailAddress>* out, std::string* error) {
    std::vector<std::string> entries;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        // The quote flips before the separator test and stays in the entry, where the name
        // handling below removes it.
        if (c == '"')
            quoted = !quoted;
        if ((c == ',' || c == ';') && !quoted) {
            entries.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    entries.push_back(current);

    std::vector<MailAddress> parsed;
    for (const std::string& raw : entries) {
        const std::string entry = trim(raw);
        if (entry.empty())
            continue;
        MailAddress address;
        const std::size_t open = entry.rfind('<');
        if (open != std::string::npos) {
            const std::size_t close = entry.find('>', open);
            // The '>' after the last '<' must be the entry's final character, so text after it is
            // rejected.
            if (close == std::string::npos || close + 1 != entry.size()) {
                if (error != nullptr)
                    *error = "\"" + entry + "\" is not an e-mail address.";
                return false;
            }
            address.address = trim(entry.substr(open + 1, close - open - 1));
            std::string name = trim(entry.substr(0, open));
            // Only the outer quotes are removed; backslash escapes inside the name are kept as
            // written.
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            address.name = name;
        } else {
            address.address = entry;
        }
        bool controls = false;
        // A name with control characters is rejected, since they could break the header line.
        for (unsigned char c : address.name)
            controls = controls || c < 0x20 || c == 0x7f;
        if (!isValidAddress(address.address) || controls) {
            if (error != nullptr)
                *error = "\"" + entry + "\" is not an e-mail address.";
            return false;
        }
        parsed.push_back(address);
    }
    if (out != nullptr)
        *out = std::move(parsed);
    return true;
}

std::string encodeText(const std::string& text) {
    std::string clean;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters become spaces first, so CR or LF can never end up inside a header.
        clean += u < 0x20 || u == 0x7f ? ' ' : c;
    }
    if (isPrintableAscii(clean) && clean.size() <= 70 && clean.find("=?") == std::string::npos)
        return clean;
    // Encoded words of at most 75 characters: 45 bytes of text each, never splitting a
    // character.
    std::string out;
    std::size_t at = 0;
    while (at < clean.size()) {
        std::size_t end = at;
        while (end < clean.size()) {
            // A sequence cut short by the end of the text is clamped to the bytes left.
            const std::size_t length = std::min(
                sequenceLength(static_cast<unsigned char>(clean[end])), clean.size() - end);
            // 45 bytes encode to 60 characters, which with the 12 of "=?utf-8?B?" and "?=" makes
            // 72. A 100-byte printable subject is thus split into words of 45, 45 and 10 bytes.
            if (end + length - at > 45)
                break;
            end += length;
        }
        // Guarantees each word takes at least one byte, so the loop always moves forward.
        if (end == at)
            end = at + 1;
        if (!out.empty())
            out += "\r\n ";
        out += "=?utf-8?B?" + base64(clean.substr(at, end - at)) + "?=";
        at = end;
    }
    return out;
}

std::string formatAddress(const MailAddress& address) {
    // Printable ASCII names of at most 60 characters without "=?" are quoted with '"' and '\'
    // escaped; any other name goes through encodeText.
    if (address.name.empty())
        return address.address;
    std::string name;
    if (isPrintableAscii(address.name) && address.name.find("=?") == std::string::npos &&
        address.name.size() <= 60) {
        name = "\"";
        for (char c : address.name) {
            if (c == '"' || c == '\\')
                name += '\\';
            name += c;
        }
        name += "\"";
    } else {
        name = encodeText(address.name);
    }
    return name + " <" + address.address + ">";
}

std::string parameter(const std::string& name, const std::string& value) {
    // Short printable values without '"' or '\' stay quoted as they are; the others use the
    // extended form with percent escapes, so "ö.txt" (0xc3 0xb6) becomes name*=utf-8''%C3%B6.txt.
    bool plain = isPrintableAscii(value) && value.size() <= 60;
    for (char c : value)
        plain = plain && c != '"' && c != '\\';
    if (plain)
        return name + "=\"" + value + "\"";
    std::string out = name + "*=utf-8''";
    static const char* const hex = "0123456789ABCDEF";
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::strchr("!#$&+-.^_`|~", u) != nullptr) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

} // namespace mailheader

MessageSource::MessageSource(MailMessage message) : message_(std::move(message)) {}

MessageSource::~MessageSource() {
    // The attachment stays open from open() until the source is destroyed.
    if (file_ != nullptr)
        std::fclose(file_);
}

bool MessageSource::open(std::string* error) {
    // A missing, unreadable or non-regular file fails here and sets error_, which also makes every
    // later read() return -1.
    const bool attached = !message_.attachmentPath.empty();
    if (attached) {
        file_ = std::fopen(message_.attachmentPath.c_str(), "rb");
        struct stat info {};
        if (file_ == nullptr || fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) {
            error_ = "Cannot read " + message_.attachmentPath + ": " +
                     (file_ == nullptr ? std::strerror(errno) : "not a regular file");
            if (error != nullptr)
                *error = error_;
            return false;
        }
        // The size is fixed now; fillEncoded and read() fail if the file later turns out shorter
        // or longer.
        fileSize_ = static_cast<std::uint64_t>(info.st_size);
    }

    // A new random boundary is made for each message, used for both parts and the closing line in
    // tail_.
    const std::string boundary = "=_tavrel_" + randomToken();
    std::string h;
    h += "Date: " + dateHeader() + kCrlf;
    if (!message_.from.address.empty())
        h += "From: " + mailheader::formatAddress(message_.from) + kCrlf;
    if (!message_.to.empty())
        h += "To: " + addressList(message_.to) + kCrlf;
    if (!message_.cc.empty())
        h += "Cc: " + addressList(message_.cc) + kCrlf;
    h += "Subject: " + mailheader::encodeText(message_.subject) + kCrlf;
    h += "Message-ID: <" + randomToken() + "@" + domainOf(message_.from.address) + ">" + kCrlf;
    h += "MIME-Version: 1.0\r\n";
    h += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n";
    h += kCrlf;
    h += "This is a message with parts in MIME format.\r\n";
    h += "--" + boundary + kCrlf;
    h += "Content-Type: text/plain; charset=utf-8\r\n";
    if (bodyNeedsBase64(message_.body)) {
        h += "Content-Transfer-Encoding: base64\r\n\r\n";
        const std::string body = crlfLines(message_.body);
        h += base64Lines(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    } else {
        h += "Content-Transfer-Encoding: 7bit\r\n\r\n";
        // The 7bit path still normalises line ends, and an empty body becomes one CRLF.
        h += message_.body.empty() ? std::string(kCrlf) : crlfLines(message_.body);
    }
    // Only the attachment's part headers end head_; its base64 lines come straight after from
    // fillEncoded, and tail_ closes the message.
    if (attached) {
        const std::string name =
            message_.attachmentName.empty() ? std::string("attachment") : message_.attachmentName;
        h += "--" + boundary + kCrlf;
        h += "Content-Type: " + message_.attachmentType + ";\r\n " +
             mailheader::parameter("name", name) + kCrlf;
        h += "Content-Disposition: attachment;\r\n " + mailheader::parameter("filename", name) +
             kCrlf;
        h += "Content-Transfer-Encoding: base64\r\n\r\n";
    }
    head_ = std::move(h);
    tail_ = "--" + boundary + "--" + kCrlf;
    // Exact byte count of the finished mail: a head of 1000 bytes, a 100-byte file and a tail of t
    // bytes give 1140 + t; without an attachment fileSize_ stays 0.
    total_ = head_.size() + base64LinesSize(fileSize_) + tail_.size();
    return true;
}

bool MessageSource::fillEncoded() {
    std::vector<unsigned char> block(kLineBytes * kBlockLines);
    // Reads at most one 58368-byte block; reading fewer bytes than asked means a read error or a
    // file that shrank since open.
    const std::uint64_t left = fileSize_ - fileRead_;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), left));
    const std::size_t got = std::fread(block.data(), 1, want, file_);
    if (got != want) {
        error_ = "Cannot read " + message_.attachmentPath + ": " +
                 (std::ferror(file_) ? std::strerror(errno) : "the file got shorter");
        return false;
    }
    fileRead_ += got;
    pending_ = base64Lines(block.data(), got);
    pendingAt_ = 0;
    return true;
}

// Fills the buffer from head_, then the pending encoded lines, refilling them from the file, then
// tail_. It returns the bytes written, 0 once everything is out, or -1 on an error, which sticks
// through error_.
long long MessageSource::read(char* buffer, std::size_t size) {
    if (!error_.empty())
        return -1;
    std::size_t written = 0;
    auto copy = [&](const std::string& from, std::size_t* at) {
        const std::size_t n = std::min(size - written, from.size() - *at);
        std::memcpy(buffer + written, from.data() + *at, n);
        *at += n;
        written += n;
    };
    while (written < size) {
        if (headAt_ < head_.size()) {
            copy(head_, &headAt_);
        } else if (pendingAt_ < pending_.size()) {
            copy(pending_, &pendingAt_);
        } else if (file_ != nullptr && fileRead_ < fileSize_) {
            if (!fillEncoded())
                return -1;
        } else if (tailAt_ < tail_.size()) {
            // Before the tail, one more byte is read to make sure the file did not grow past the
            // size that total_ was built from.
            if (file_ != nullptr && std::fgetc(file_) != EOF) {
                error_ = "Cannot read " + message_.attachmentPath + ": the file grew";
                return -1;
            }
            copy(tail_, &tailAt_);
        } else {
            break;
        }
    }
    // Running count of bytes handed out across every call.
    produced_ += written;
    return static_cast<long long>(written);
}

// Writes to path + ".part", flushes and syncs it, then renames it onto path, so path only ever
// holds a complete mail; on any failure the ".part" file is removed and the error is reported.
bool writeMessageFile(const MailMessage& message, const std::string& path, std::string* error) {
    MessageSource source(message);
    if (!source.open(error))
        return false;
    const std::string temporary = path + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        if (error != nullptr)
            *error = "Cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    std::string why;
    for (;;) {
        const long long n = source.read(buffer.data(), buffer.size());
        if (n < 0) {
            ok = false;
            why = source.error();
            break;
        }
        if (n == 0)
            break;
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out) !=
            static_cast<std::size_t>(n)) {
            ok = false;
            why = "Cannot write " + temporary + ": " + std::strerror(errno);
            break;
        }
    }
    // Flush and sync run even after a failure, but why keeps the first reason found.
    if (std::fflush(out) != 0 || fsync(fileno(out)) != 0) {
        if (ok)
            why = "Cannot write " + temporary + ": " + std::strerror(errno);
        ok = false;
    }
    std::fclose(out);
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = "Cannot write " + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        if (error != nullptr)
            *error = why;
    }
    return ok;
}

} // namespace tavrel
