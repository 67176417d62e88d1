#pragma once

#include <QString>

namespace tavrel {

// What filing did with a take. Whatever failed, `path` says where the take is now and
// `message` tells the user so in plain words (empty when there is nothing to tell).
struct TakeFiling {
    enum class Outcome {
        Listed,    // moved into Documents and its memo row added
        NoTake,    // there was nothing to file
        NotListed, // moved into Documents, but its row could not be added
        NotMoved,  // left outside Documents: set aside, or still where it was
    };

    Outcome outcome = Outcome::NoTake;
    QString path;
    QString message;

    // True when the take has left the temporary folder for Documents.
    bool isInDocuments() const {
        return outcome == Outcome::Listed || outcome == Outcome::NotListed;
    }
};

} // namespace tavrel
