/*
 * Checks Outcome, which holds either a value or a failure reason. ok() and the bool conversion
 * agree, error() is empty on success, and the value can be reached through value(), -> and *.
 * Outcome<> carries no value and is built by succeeded(), failed() or of(flag, text), which keeps
 * the text only when the flag is false.
 */
#include "platform/log/Outcome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

TEST(Outcome, AValueIsReachedEveryWayAndCarriesNoError) {
    Outcome<std::vector<int>> listed(std::vector<int>{3, 4});
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(static_cast<bool>(listed));
    EXPECT_EQ(listed.value(), (std::vector<int>{3, 4}));
    // -> and * reach the held vector itself, so the push_back through * changes what value()
    // returns.
    EXPECT_EQ(listed->size(), 2u);
    (*listed).push_back(5);
    EXPECT_EQ(listed.value().back(), 5);
    EXPECT_EQ(listed.error(), "");
}

TEST(Outcome, AFailureHasNoValueAndKeepsItsReason) {
    const auto none = Outcome<std::string>::failed("the keyring is locked");
    EXPECT_FALSE(none.ok());
    EXPECT_FALSE(static_cast<bool>(none));
    EXPECT_EQ(none.error(), "the keyring is locked");
    // A failure without words is still a failure, not an empty value.
    EXPECT_FALSE(Outcome<std::string>::failed({}).ok());
    // An empty value is a success.
    EXPECT_TRUE(Outcome<std::string>(std::string()).ok());
}

TEST(Outcome, AValueThatOnlyMovesIsHandedOver) {
    Outcome<std::unique_ptr<int>> made(std::make_unique<int>(7));
    ASSERT_TRUE(made.ok());
    // Moving out through * leaves a null pointer inside an Outcome that still reports ok.
    std::unique_ptr<int> taken = std::move(*made);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 7);
    // The moved-from value can still be reached: value() gives the emptied pointer rather than
    // failing.
    EXPECT_EQ(made.value(), nullptr);
}

TEST(Outcome, AStepWithoutAValueSucceedsOrSaysWhy) {
    struct Case {
        const char* what;
        Outcome<> outcome;
        bool ok;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"succeeded", Outcome<>::succeeded(), true, ""},
        {"failed", Outcome<>::failed("could not delete x"), false, "could not delete x"},
        {"of a step that worked drops any text", Outcome<>::of(true, "stale"), true, ""},
        {"of a step that failed", Outcome<>::of(false, "no room left"), false, "no room left"},
        {"of a step that failed without words", Outcome<>::of(false, ""), false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome.ok(), c.ok) << c.what;
        EXPECT_EQ(static_cast<bool>(c.outcome), c.ok) << c.what;
        EXPECT_EQ(c.outcome.error(), c.error) << c.what;
    }
}

} // namespace
} // namespace tavrel
