// The checked formatter: a table text is used only when its conversions are the call's.
#include <gtest/gtest.h>

#include <string>

#include "shell/lang.h"

namespace {

TEST(LangFormat, ATextIsUsedOnlyWhenItsConversionsAreTheCallsOwn) {
    const struct {
        const char* text;
        const char* kinds;
        bool used;
    } cases[] = {
        {"Button %d", "d", true},
        {"Knopf %3i", "d", true},
        {"%s passed, %s failed %%", "ss", true},
        {"no conversion", "", true},
        {"Button %s", "d", false},      // wrong kind
        {"Button %d %d", "d", false},   // too many
        {"Button", "d", false},         // too few
        {"%d then %s", "sd", false},    // wrong order
        {"%*d", "d", false},            // a width from the arguments
        {"%n%d", "d", false},           // a write
        {"%ld", "d", false},            // a length modifier
        {"%1$d", "d", false},           // a position
        {"%f", "d", false},
        {"cut %", "", false},
        {"%999c", "d", true},
        {"%1962569917c", "d", false},   // padding that takes seconds to write
        {"%.1000d", "d", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lang_FormatMatches(c.text, c.kinds), c.used ? 1 : 0) << c.text;
    char out[32];
    EXPECT_EQ(lang_Format(out, sizeof out, "Button %d", "d", "!Button %d", 7), 1);
    EXPECT_STREQ(out, "Button 7");
    EXPECT_EQ(lang_Format(out, sizeof out, "Button %s%n", "d", "!Button %d", 7), 0);
    EXPECT_STREQ(out, "!Button 7");
    EXPECT_EQ(lang_Format(out, sizeof out, nullptr, "s", "%s", "kept"), 0);
    EXPECT_STREQ(out, "kept");
    char small[5];
    lang_Format(small, sizeof small, "%s", "s", "%s", "a long text");
    EXPECT_STREQ(small, "a lo");
}

}  // namespace
