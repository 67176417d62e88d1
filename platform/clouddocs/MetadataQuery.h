#pragma once

#include "platform/clouddocs/CloudDocuments.h"
#include "platform/runloop/BackgroundWork.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel {

// Posted on the main thread, with the query as sender, when a listing has results.
extern const char* const kMetadataQueryDidFinishGatheringNotification;
extern const char* const kMetadataQueryDidUpdateNotification;

// Lists the ".caf" files of a cloud container's Documents off the main thread (a server may be
// slow) and tells the main thread when the results are in. One listing per startQuery; with no
// container the results are empty. Free of Qt.
class MetadataQuery {
  public:
    MetadataQuery();
    ~MetadataQuery();
    MetadataQuery(const MetadataQuery&) = delete;
    MetadataQuery& operator=(const MetadataQuery&) = delete;

    void startQuery(std::shared_ptr<CloudDocuments> container);
    void stopQuery();
    void disableUpdates();
    bool isStarted() const;

    // The files found, sorted by name; empty until gathering finished.
    std::vector<CloudDocuments::Entry> results() const;
    // Why the listing failed, or empty.
    std::string error() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    BackgroundWork work_; // last: its end stops and joins the listing before the rest goes
};

} // namespace tavrel
