/*
 * Keeps the process-wide table of claimed memo files: a map from path to use, guarded by one
 * mutex, both made on first use as function statics. claim inserts a path only when it is absent
 * and returns a Claim that owns the entry. Destroying that Claim, or move-assigning over it,
 * erases the entry and frees the path again.
 */
#include "MemoFileClaims.h"

#include <map>
#include <mutex>

namespace tavrel {

namespace {

std::mutex& claimsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, MemoFileClaims::Use>& claims() {
    static std::map<std::string, MemoFileClaims::Use> held;
    return held;
}

} // namespace

MemoFileClaims::Claim::Claim(Claim&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from Claim keeps an empty path, which release treats as owning nothing, so only the
    // current owner erases the entry.
    other.path_.clear();
}

MemoFileClaims::Claim& MemoFileClaims::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

MemoFileClaims::Claim::~Claim() {
    release();
}

void MemoFileClaims::Claim::release() {
    if (path_.empty())
        return;
    const std::lock_guard<std::mutex> lock(claimsMutex());
    claims().erase(path_);
    path_.clear();
}

std::optional<MemoFileClaims::Claim> MemoFileClaims::claim(const std::string& path, Use use,
                                                           Use* holder) {
    // An empty path is refused because an empty path_ marks a Claim that owns nothing.
    if (path.empty())
        return std::nullopt;
    const std::lock_guard<std::mutex> lock(claimsMutex());
    const auto [it, added] = claims().emplace(path, use);
    if (!added) {
        if (holder != nullptr)
            *holder = it->second;
        return std::nullopt;
    }
    return Claim(path);
}

std::optional<MemoFileClaims::Use> MemoFileClaims::holder(const std::string& path) {
    const std::lock_guard<std::mutex> lock(claimsMutex());
    const auto it = claims().find(path);
    if (it == claims().end())
        return std::nullopt;
    return it->second;
}

} // namespace tavrel
