// The menu library's tests: the program frame's window with the graphics layer on it at
// 800 x 600 (menu units are pixels), menu files made by the content tool from small
// sources, a callback table that records every call, input injected into the window, and
// a fake clock for the code pump.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/input.h"
#include "shell/mnu.h"
#include "shell/mnudraw.h"
#include "shell/mnuinput.h"
#include "tests/support/testutil.h"

// One callback the library made.
struct MnuCall {
    std::string role;     // "activate", "hoverin", "hoverout", "scroll", "init", "uninit", "pump", "enter", "escape"
    std::string subject;  // the button, bar or screen; "" for the pump and the text functions
    i32 value = 0;
    bool operator==(const MnuCall& o) const { return role == o.role && subject == o.subject && value == o.value; }
};
void PrintTo(const MnuCall& c, std::ostream* os);

// The strings every test menu has ("mnutext.bin"): PLAY "{hot}Play", QUIT "Quit", LONG a
// paragraph of words, ON "On", OFF "Off", TITLE "Title".
extern const char kMnuStrings[];

class MnuTest : public ::testing::Test, protected PlTestInput {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the source (and the strings) with the content tool; false after a failure.
    bool build(const std::string& source, const std::string& out = "test.mnu", bool cbin = false);
    // build, mnu_Load and the callback table bound.
    void load(const std::string& source, bool cbin = false);

    // Input: injected into the frame's window and pumped into the key manager.
    void moveTo(int x, int y);
    void press(int x, int y);
    void release(int x, int y);
    void typeText(const char* text);
    void typeKey(u16 scancode);
    // Input passes; a draw pass inside a scene.
    void frames(int n = 1);
    void draw();

    // The calls of one role (all when empty), and a reset.
    std::vector<MnuCall> callsOf(const std::string& role = "") const;
    void clearCalls() { calls.clear(); }
    bool messageSeen(const std::string& part) const;

    MnuButton* button(const char* name) { return mnu_FindButton(name); }
    u32 stateOf(const char* name) { return mnu_FindButton(name)->state; }

    TempDir dir;
    std::string oldDir;

public:
    std::vector<std::string> messages;  // the library's messages
    // Shared with the plain callbacks.
    static MnuTest* current;
    std::vector<MnuCall> calls;
    std::map<std::string, i32> answers;          // what a button's query answers (0 when absent)
    std::function<void(const MnuCall&)> onCall;  // runs after a call is recorded
    u32 clock = 100000;                          // the fake clock's milliseconds
    std::vector<std::string> sounds;
};

// The table every test menu binds: act, hin, hout, scroll (answers 25 items), init,
// uninit, pump.
extern const MnuAction kMnuActions[];

// The 16-pixel test font's advance of a character (4 for a blank, 12 for M and W, else 8).
i32 mnu_TestAdvance(char c);
