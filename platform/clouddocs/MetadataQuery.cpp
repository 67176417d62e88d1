/*
 * Runs one container listing per startQuery on a BackgroundWork and keeps its outcome in a State
 * held by shared pointer, so the listing task can outlive the query. Each start raises a
 * generation. A listing stores its filtered, sorted results only if it is still the latest and the
 * query is started with updates on. It then posts the finished-gathering notification with the
 * query as sender. stopQuery and disableUpdates only flip flags that these checks read.
 */
#include "MetadataQuery.h"

#include "platform/log/PlatformLog.h"
#include "platform/notifications/NotificationCenter.h"

#include <algorithm>

namespace tavrel {

const char* const kMetadataQueryDidFinishGatheringNotification =
    "NSMetadataQueryDidFinishGatheringNotification";
const char* const kMetadataQueryDidUpdateNotification = "NSMetadataQueryDidUpdateNotification";

struct MetadataQuery::State {
    mutable std::mutex mutex;
    const MetadataQuery* owner = nullptr; // null once the query is gone
    bool started = false;
    bool updates = true;
    // Raised by each startQuery; a listing whose number is no longer current drops its results.
    unsigned generation = 0;
    std::vector<CloudDocuments::Entry> results;
    std::string error;
};

MetadataQuery::MetadataQuery() : state_(std::make_shared<State>()) {
    state_->owner = this;
}

MetadataQuery::~MetadataQuery() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Cleared under the lock, so a delivery that checks owner after this posts nothing.
    state_->owner = nullptr;
}

void MetadataQuery::startQuery(std::shared_ptr<CloudDocuments> container) {
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->started = true;
        state_->updates = true;
        generation = ++state_->generation;
    }
    std::shared_ptr<State> state = state_;
    // Owned by the query: a query gone meanwhile hears nothing, and its end stops the listing.
    work_.run([state, container = std::move(container),
               generation](const std::atomic<bool>& cancelled) -> BackgroundWork::Result {
        std::vector<CloudDocuments::Entry> found;
        std::string error;
        if (container != nullptr) {
            // The task's cancel flag becomes the container's stop flag, so ending the work also
            // cuts a transfer short.
            container->setStopFlag(&cancelled);
            if (Outcome<std::vector<CloudDocuments::Entry>> listed = container->list()) {
                found = std::move(listed.value());
            } else {
                error = listed.error();
                platformLogAt(tavrel::LogLevel::Warning, "Could not list %s: %s",
                              container->describe().c_str(), error.c_str());
            }
        }
        // Keeps only names ending in ".caf": compare is nonzero for any other ending, and names
        // under four bytes cannot have it. A failed listing leaves nothing to filter, so the
        // results become empty while the error is kept.
        std::erase_if(found, [](const CloudDocuments::Entry& entry) {
            return entry.name.size() < 4 || entry.name.compare(entry.name.size() - 4, 4, ".caf");
        });
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // An earlier start, a stop or disabled updates means nothing is stored and nothing is
            // posted.
            if (state->generation != generation || !state->started || !state->updates)
                return {};
            state->results = std::move(found);
            state->error = error;
        }
        // Delivered on the main thread; the query is checked again there.
        return [state, generation] {
            const void* owner = nullptr;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->generation == generation && state->started)
                    owner = state->owner;
            }
            if (owner != nullptr)
                NotificationCenter::defaultCenter().postNotification(
                    kMetadataQueryDidFinishGatheringNotification, owner);
        };
    });
}

void MetadataQuery::stopQuery() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The listing under way keeps running; its results are dropped when it ends.
    state_->started = false;
}

void MetadataQuery::disableUpdates() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Checked only when results are stored, so results stored before this are still posted.
    state_->updates = false;
}

bool MetadataQuery::isStarted() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->started;
}

std::vector<CloudDocuments::Entry> MetadataQuery::results() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->results;
}

std::string MetadataQuery::error() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->error;
}

} // namespace tavrel
