/*
 * Gives each test a window, a graphics device and the menu library, and records what the library
 * calls back. The callbacks and hooks are plain functions, so they reach the running test through
 * MnuTest::current, which is set before anything can fire and cleared last. SetUp works from the
 * arenas up to the menu; TearDown destroys the menu first, while the device and the arenas still
 * exist. A test loads a menu, injects events, which go as far as the key manager, and then runs
 * passes that act on them.
 */
#include "mnu_fixture.h"

#include <unistd.h>

#include <cstring>
#include <ostream>

#include "core/cfg.h"
#include "core/key.h"
#include "core/sys.h"
#include "ghw/ghwdev.h"
#include "tests/core/frame_fixture.h"
#include "tests/ghw/canvas_recorder.h"
#include "tests/support/arenas.h"
#include "tests/support/ghw_state.h"
#include "tests/support/window_input.h"

MnuTest* MnuTest::current = nullptr;

const char kMnuStrings[] =
    "[Menu]\n"
    "PLAY = {hot}Play\n"
    "QUIT = Quit\n"
    "TITLE = Title\n"
    "ON = On\n"
    "OFF = Off\n"
    "ENDHOT = Stop{hot}\n"
    "LONG = aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt\n";

void PrintTo(const MnuCall& c, std::ostream* os) { *os << c.role << "(" << c.subject << ", " << c.value << ")"; }

i32 mnu_TestAdvance(char c) { return test_GlyphWidth(static_cast<u8>(c)); }

namespace {

i32 record(const char* role, const char* subject, i32 value) {
    MnuTest* t = MnuTest::current;
    // The call is built as a local copy because onCall may open a screen that records more calls;
    // a reference into calls could dangle once the vector grows.
    MnuCall c{role, subject ? subject : "", value};
    t->calls.push_back(c);
    // The answer is fetched before onCall runs, so whatever onCall changes in answers affects
    // later calls, not this one.
    i32 answer = 0;
    auto it = t->answers.find(c.subject);
    if (it != t->answers.end()) answer = it->second;
    if (t->onCall) t->onCall(c);
    return answer;
}

i32 onActivate(void* s, i32 v) { return record("activate", static_cast<MnuButton*>(s)->name, v); }
i32 onHoverIn(void* s, i32 v) { return record("hoverin", static_cast<MnuButton*>(s)->name, v); }
i32 onHoverOut(void* s, i32 v) { return record("hoverout", static_cast<MnuButton*>(s)->name, v); }
i32 onScroll(void* s, i32 v) {
    const std::string name = static_cast<MnuScrollBar*>(s)->name;
    const i32 answer = record("scroll", name.c_str(), v);
    // The value -1 asks for the number of items; other values report a position and get 0. A
    // stored answer of 0 cannot be told from a missing one, so both give 25.
    if (v != -1) return 0;
    return answer ? answer : 25;
}
i32 onInit(void* s, i32) { return record("init", static_cast<MnuScreenEntry*>(s)->screen, 0); }
i32 onUninit(void* s, i32) { return record("uninit", static_cast<MnuScreenEntry*>(s)->screen, 0); }
i32 onPump(void*, i32) { return record("pump", "", 0); }

u32 fakeClock() { return MnuTest::current->clock; }
void onMessage(const char* text) { MnuTest::current->messages.push_back(text); }
void onSound(const char* name, SndTrigBank*) { MnuTest::current->sounds.push_back(name); }

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// The 7 marks a real action: the library asks for a button's state through the same function with
// 0, so tests tell the two apart by the value. The last row, with no function, ends the table,
// which is passed on without a count.
const MnuAction kMnuActions[] = {
    {"act", onActivate, 7},   {"hin", onHoverIn, 0}, {"hout", onHoverOut, 0}, {"scroll", onScroll, 0},
    {"init", onInit, 0},      {"uninit", onUninit, 0}, {"pump", onPump, 0},   {"", nullptr, 0},
};

void MnuTest::SetUp() {
    current = this;
    char cwd[4096];
    oldDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    // Menus, fonts and images are named without a folder, as in "test.mnu", so the temporary
    // folder has to be the current one.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x2000000, 0x200000, 0x400000));
    ASSERT_NO_FATAL_FAILURE(fixture_OpenFrame());
    SysSettings.windowed = 1;
    PlTestInput::wnd = SysSettings.mainWindow;
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    Ghw_FillInterface(&Ghw);
    ASSERT_EQ(Ghw.Init(nullptr, SysSettings.mainWindow, 0, 800, 600, 1, 1, 32, 0), GHW_OK);
    // Messages left over from creating the window are handled before the resets, so that they
    // cannot leave key or mouse state behind for the test.
    sys_PumpMessages();
    key_ResetAll();
    key_ResetMouse();
    ASSERT_TRUE(test_WriteFile(dir.file("small.fnt"), test_Fnt0()));
    ASSERT_TRUE(test_WriteFile(dir.file("strings.txt"), kMnuStrings));
    std::string out;
    ASSERT_EQ(test_RunDataTool("strtab compile " + quoted(dir.file("strings.txt")) + " " +
                                   quoted(dir.file("mnutext.bin")),
                               &out),
              0)
        << out;
    mnu_SetMessageHook(onMessage);
    mnu_SetClock(fakeClock);
    mnu_SetSoundFunction(onSound);
    mnu_Init(800, 600);
    mnu_SetBlinkPeriod(64);
    mnu_State.blink = 64;
    mnu_SetInputLock(0);
}

// GoogleTest runs this even when SetUp stopped at a failed assertion, so the device, Direct3D and
// the window are each released only if they exist. Tests that ended the menu themselves reach
// mnu_Destroy a second time here.
void MnuTest::TearDown() {
    mnu_Destroy();
    mnu_SetMessageHook(nullptr);
    mnu_SetClock(nullptr);
    mnu_SetSoundFunction(nullptr);
    if (Ghw_Device.m_pDevice) Ghw_Shutdown();
    if (Ghw_Device.m_pD3D) Ghw_ReleaseD3D();
    if (SysSettings.mainWindow) DestroyWindow(SysSettings.mainWindow);
    test_DiscardMessages();
    test_ResetGhwState();
    cfg_ClearDefault();
    test_StopArenas();
    if (chdir(oldDir.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldDir;
    current = nullptr;
}

bool MnuTest::build(const std::string& source, const std::string& out, bool cbin) {
    if (!test_WriteFile(dir.file("menu.txt"), source)) return false;
    std::string log;
    const int rc = test_RunDataTool("menu build " + quoted(dir.file("menu.txt")) + " " + quoted(dir.file(out)) +
                                        (cbin ? " --cbin" : ""),
                                    &log);
    EXPECT_EQ(rc, 0) << log;
    return rc == 0;
}

void MnuTest::load(const std::string& source, bool cbin) {
    ASSERT_TRUE(build(source, "test.mnu", cbin));
    ASSERT_EQ(mnu_Load("test.mnu"), 1);
    mnu_RegisterCallbacks(kMnuActions);
}

void MnuTest::moveTo(int x, int y) {
    motion(x, y);
    sys_PumpMessages();
}

void MnuTest::press(int x, int y) {
    PlTestInput::button(PL_BUTTON_LEFT, true, x, y);
    sys_PumpMessages();
}

void MnuTest::release(int x, int y) {
    PlTestInput::button(PL_BUTTON_LEFT, false, x, y);
    sys_PumpMessages();
}

// Each character goes in as key down, text, key up, and the queue is pumped once at the end. The
// key is found by offset, so 'd' is PL_SC_A + 3; capitals use the same keys with no shift.
// Characters without a key of their own are sent with the period key, but their text is still the
// character itself.
void MnuTest::typeText(const char* text) {
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        u16 sc = 0;
        if (c >= 'a' && c <= 'z') sc = static_cast<u16>(PL_SC_A + (c - 'a'));
        else if (c >= 'A' && c <= 'Z') sc = static_cast<u16>(PL_SC_A + (c - 'A'));
        else if (c >= '1' && c <= '9') sc = static_cast<u16>(PL_SC_1 + (c - '1'));
        else if (c == '0') sc = PL_SC_0;
        else if (c == ' ') sc = PL_SC_SPACE;
        else sc = PL_SC_PERIOD;
        const char one[2] = {c, 0};
        key(sc, true);
        PlTestInput::text(one);
        key(sc, false);
    }
    sys_PumpMessages();
}

void MnuTest::typeKey(u16 scancode) {
    key(scancode, true);
    key(scancode, false);
    sys_PumpMessages();
}

void MnuTest::frames(int n) {
    for (int i = 0; i < n; ++i) mnu_Frame();
}

void MnuTest::draw() {
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    mnu_Draw();
    Ghw.EndScene();
}

std::vector<MnuCall> MnuTest::callsOf(const std::string& role) const {
    std::vector<MnuCall> out;
    for (const MnuCall& c : calls)
        if (role.empty() || c.role == role) out.push_back(c);
    return out;
}

bool MnuTest::messageSeen(const std::string& part) const {
    for (const std::string& m : messages)
        if (m.find(part) != std::string::npos) return true;
    return false;
}
