// JSON string literals as tavrel-cli's --json output writes them: each byte that needs an escape
// gets it wherever it falls among plain text (runs of plain text are copied eight bytes at a
// time, so every position in and around such a run is tried).
#include "cli/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using tavrel::cli::JsonText;

namespace {

struct Case {
    const char* what;
    std::string in;  // one character (one or more bytes)
    std::string out; // as it stands in the literal
};

} // namespace

TEST(JsonTextTest, EveryByteThatNeedsItIsEscapedWhereverItFalls) {
    const std::vector<Case> cases = {
        {"plain", "x", "x"},
        {"quote", "\"", "\\\""},
        {"backslash", "\\", "\\\\"},
        {"newline", "\n", "\\n"},
        {"tab", "\t", "\\t"},
        {"return", "\r", "\\r"},
        {"another control byte", "\x01", "\\u0001"},
        {"unit separator", "\x1f", "\\u001f"},
        {"space, the first plain byte", " ", " "},
        {"tilde, the last plain byte", "~", "~"},
        {"delete, passed on", "\x7f", "\x7f"},
        {"two-byte UTF-8", "\xc3\xa9", "\xc3\xa9"},
        {"four-byte UTF-8", "\xf0\x9f\x8e\x99", "\xf0\x9f\x8e\x99"},
        {"a byte that is no UTF-8", "\xff", "\xef\xbf\xbd"},
        {"a cut-short sequence", "\xe2\x98", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"an overlong sequence", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after : {0, 1, 7, 8, 9, 16}) {
                const std::string head(before, 'a'), tail(after, 'b');
                const std::string quoted = JsonText::quote(head + c.in + tail);
                EXPECT_EQ(quoted, "\"" + head + c.out + tail + "\"")
                    << before << " bytes before, " << after << " after";
                // A JSON parser reads back what went in (a byte that is no UTF-8 as U+FFFD).
                const auto parsed = nlohmann::json::parse(quoted, nullptr, false);
                ASSERT_FALSE(parsed.is_discarded()) << quoted;
                EXPECT_EQ(parsed.get<std::string>(),
                          head + (c.out.front() == '\\' ? c.in : c.out) + tail);
            }
        }
    }
}
