/*
 * Pins the list of refused options and the check that looks for them in an argument list. The
 * check is tried with each option alone, after other arguments, joined to a value, in capitals and
 * after a space, then with lists that hold no option.
 */
#include "core/run/refused_options.h"

#include <gtest/gtest.h>

#include <cctype>

namespace velaron {
namespace {

// Each of the former generator's 14 options is refused anywhere among the arguments, by exact and case-sensitive
// equality only.
TEST(RefusedOptions, EveryOneOfTheFourteenAnywhereAndNothingElse) {
    // Written out here instead of taken from refusedOptions(), so a change to the program's list
    // fails until it is repeated in this one. The comparison also covers the order.
    const std::vector<std::string> fourteen = {
        "--generate",     "-g",        "--version-manifest", "--app",          "--app-id",
        "--app-url-path", "--runtime", "--runtime-id",       "--runtime-exec", "--runtime-url-path",
        "--base-url",     "--output",  "--ignore",           "--run",
    };
    EXPECT_EQ(refusedOptions(), fourteen);
    for (const auto& option : fourteen) {
        SCOPED_TRACE(option);
        EXPECT_TRUE(hasRefusedOption({option}));
        EXPECT_TRUE(hasRefusedOption({"--verbose", "x", option}));
        EXPECT_FALSE(hasRefusedOption({option + "=value"})); // joined to a value: not an exact match
        // Each option has at least one letter, so its capitals differ from it: "-g" becomes "-G".
        std::string upper = option;
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_FALSE(hasRefusedOption({upper}));
        EXPECT_FALSE(hasRefusedOption({" " + option}));
    }
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } accepted[] = {
        {"no arguments", {}},
        {"--os, named in the refusal text only", {"--os"}},
        {"an empty argument", {""}},
        {"a prefix of one", {"--app-"}},
        {"one inside another word", {"x--run"}},
    };
    for (const auto& c : accepted)
        EXPECT_FALSE(hasRefusedOption(c.arguments)) << c.name;
}

} // namespace
} // namespace velaron
