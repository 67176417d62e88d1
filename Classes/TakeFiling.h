#pragma once

#include "DataManage/TakeFiler.h"

#include <QString>

namespace tavrel {

// What filing did with a take. Whatever failed, `path` says where the take is now and
// `message` tells the user so in plain words (empty when there is nothing to tell).
struct TakeFiling {
    using Outcome = FiledTake::Outcome;

    Outcome outcome = Outcome::NoTake;
    QString path;
    QString message;

    // True when the take has left the temporary folder for Documents.
    bool isInDocuments() const {
        return outcome == Outcome::Listed || outcome == Outcome::NotListed;
    }
};

} // namespace tavrel
