#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavrel {

// The hidden names a memo is written under before it is moved into place (".NAME.caf.XXXXXX"
// beside it), and the sweep of those a killed import left. Apart from the converter that writes
// them, so that every writer sweeps at its start without loading libsndfile.
class TemporaryMemos {
  public:
    // A stem cut to this many bytes leaves room for the dot and the suffix in 255.
    static constexpr std::size_t kStemBytes = 200;
    static constexpr std::size_t kSuffixBytes = 6; // mkostemp's XXXXXX

    // Whether `name` has that form: a memo's name, or one cut to kStemBytes.
    static bool isTemporaryName(const std::string& name);
    // Removes such temporaries from `folder`: only regular files of exactly that form. Returns
    // the names removed. Call it holding the data folder's lock, so that no import runs meanwhile.
    static std::vector<std::string> removeLeftovers(const std::string& folder);
};

} // namespace tavrel
