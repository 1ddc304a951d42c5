// The menu library's input pass over events injected into the window: groups and their
// dependants, check boxes, press and release, scroll bars, text entry, hot keys, the
// code pump, and callbacks that end the menu or change screens in the middle of a pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/key.h"
#include "core/mem.h"
#include "mnu_fixture.h"
#include "tests/ghw/canvas_recorder.h"

namespace {

// Buttons of 100 x 30 (four frames of btn.tga) and arrows of 30 x 30.
const char kHead[] =
    "sound press=click hoverin=tick hoverout=tock\n"
    "wnd name=Main\n"
    "wnd name=Other\n"
    "rgb name=White r=255 g=255 b=255\n"
    "rgb name=Grey r=128 g=128 b=128\n"
    "font name=Body file=small.fnt normal=White highlight=Grey\n"
    "strings file=mnutext.bin\n"
    "image name=Btn file=btn.tga frames=4\n"
    "image name=Arrow file=arrow.tga\n";

// Tests write just the lines their case needs, and open puts kHead in front of them. Injecting
// input and running passes are separate steps, so a test decides how many events fall between two
// passes.
class MnuInput : public MnuTest {
protected:
    void SetUp() override {
        MnuTest::SetUp();
        // A failed assertion in the base SetUp returns from that function alone, so it has to be
        // checked for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test_WriteFile(dir.file("btn.tga"), test_Tga32(100, 120, std::vector<u32>(100 * 120, 0xFF808080u))));
        ASSERT_TRUE(test_WriteFile(dir.file("arrow.tga"), test_Tga32(30, 30, std::vector<u32>(900, 0xFFFFFFFFu))));
    }
    // Loads kHead plus the lines and opens screen S; the first draw lays the buttons out.
    void open(const std::string& lines, i32 count = 0) {
        // The draw must follow the activation, since hot keys and button sizes are known only
        // after a layout. The count becomes the number of items for scroll bars that have no
        // function to ask.
        ASSERT_NO_FATAL_FAILURE(load(std::string(kHead) + lines));
        mnu_ActivateScreen("S", count);
        draw();
    }
    // Clicks (activate with the row's value) so far, by button.
    std::vector<std::string> clicks() const {
        // State queries reach the same callback with the value 0, so filtering on the role alone
        // would count them as clicks.
        std::vector<std::string> out;
        for (const MnuCall& c : calls)
            if (c.role == "activate" && c.value == 7) out.push_back(c.subject);
        return out;
    }
    // Each event gets a pass of its own: a plain button hovers in the first, is pressed in the
    // second and runs its action in the third. The pointer is left on the button, which may still
    // be in its press countdown on return.
    void click(int x, int y) {
        moveTo(x, y);
        frames();
        press(x, y);
        frames();
        release(x, y);
        frames();
    }
};

using Names = std::vector<std::string>;

// Members carry a positive group number and dependants the same number negated, so D1 and D2 with
// -1 follow G1 to G3. Dependants are enabled only while a member of their group is selected.
TEST_F(MnuInput, GroupsSelectOneMemberAndEnableTheirDependants) {
    ASSERT_NO_FATAL_FAILURE(open("button name=G1 window=Main image=Btn activate=act group=1 x=100 y=100\n"
                                 "button name=G2 window=Main image=Btn activate=act group=1 x=100 y=150\n"
                                 "button name=G3 window=Main image=Btn activate=act group=1 x=100 y=200\n"
                                 "button name=D1 window=Main image=Btn activate=act group=-1 x=300 y=100\n"
                                 "button name=D2 window=Main image=Btn activate=act group=-1 x=300 y=150\n"
                                 "button name=Other window=Main image=Btn activate=act group=2 x=500 y=100\n"
                                 "screen name=S type=WINDOW window=Main\n"
                                 "screen name=S type=INITGROUP group=1 button=Other\n"));
    // The named button is not in group 1: no member is selected and the dependants stay off.
    for (const char* g : {"G1", "G2", "G3"}) EXPECT_EQ(stateOf(g), MNU_STATE_NORMAL) << g;
    for (const char* d : {"D1", "D2"}) EXPECT_EQ(stateOf(d), MNU_STATE_DISABLED) << d;
    EXPECT_TRUE(clicks().empty());

    // A chosen member stays selected only if its query answers nonzero, so G2 and G3 need their
    // answers before they are clicked.
    answers["G2"] = 1;
    answers["G3"] = 1;
    clearCalls();
    click(150, 160);
    EXPECT_EQ(stateOf("G2"), MNU_STATE_PRESSED);
    for (const char* d : {"D1", "D2"}) EXPECT_EQ(stateOf(d), MNU_STATE_NORMAL) << d;
    // The selection asks the member's state, then runs its action.
    std::vector<MnuCall> g2;
    for (const MnuCall& c : callsOf("activate"))
        if (c.subject == "G2") g2.push_back(c);
    EXPECT_EQ(g2, (std::vector<MnuCall>{{"activate", "G2", 0}, {"activate", "G2", 7}}));

    click(150, 210);
    EXPECT_EQ(stateOf("G2"), MNU_STATE_NORMAL);
    EXPECT_EQ(stateOf("G3"), MNU_STATE_PRESSED);
    EXPECT_EQ(clicks(), (Names{"G2", "G3"}));

    // The selected member ignores the pointer, however long after its press.
    moveTo(600, 500);
    // A held button fires again 17 passes after its first press in the MnuPress cases, so 20
    // passes outlast the countdown. What stops the next click is therefore the selection and not a
    // countdown still running.
    frames(20);
    clearCalls();
    click(150, 210);
    EXPECT_TRUE(clicks().empty());
    EXPECT_TRUE(callsOf("hoverin").empty());

    // A member whose state answers 0 is not kept selected, and its dependants go off.
    answers["G1"] = 0;
    click(150, 110);
    EXPECT_EQ(clicks(), (Names{"G1"}));
    EXPECT_NE(stateOf("G1"), MNU_STATE_PRESSED);
    for (const char* d : {"D1", "D2"}) EXPECT_EQ(stateOf(d), MNU_STATE_DISABLED) << d;
}

TEST_F(MnuInput, InitGroupByQueryAndItsMemberAction) {
    // The query runs while the screen opens, so the answer has to be in place before open is
    // called.
    answers["Q2"] = 1;
    ASSERT_NO_FATAL_FAILURE(open("button name=Q1 window=Main image=Btn activate=act group=4 x=100 y=100\n"
                                 "button name=Q2 window=Main image=Btn activate=act group=4 x=100 y=150\n"
                                 "button name=Q3 window=Main image=Btn activate=act group=4 x=100 y=200 "
                                 "flags=NOGROUPINIT\n"
                                 "button name=D window=Main image=Btn activate=act group=-4 x=300 y=100\n"
                                 "screen name=S type=WINDOW window=Main\n"
                                 "screen name=S type=INITGROUP group=4\n"));
    EXPECT_EQ(stateOf("Q2"), MNU_STATE_PRESSED) << "no name: the first member whose state answers on";
    EXPECT_EQ(stateOf("D"), MNU_STATE_NORMAL);
    EXPECT_EQ(clicks(), (Names{"Q2"})) << "a member without flags runs its action when chosen";
    mnu_DeactivateScreen("S");
    answers["Q2"] = 0;
    answers["Q3"] = 1;
    clearCalls();
    // Opening the screen again repeats the group's choice with the new answers, so the selection
    // moves from Q2 to Q3 without a click.
    mnu_ActivateScreen("S", 0);
    EXPECT_EQ(stateOf("Q3"), MNU_STATE_PRESSED);
    EXPECT_TRUE(clicks().empty()) << "NOGROUPINIT keeps the action from running";
}

TEST_F(MnuInput, CheckBoxesToggleAndShowTheirStateAwayFromThePointer) {
    ASSERT_NO_FATAL_FAILURE(open("button name=Box window=Main image=Btn activate=act flags=CHECKBOX x=100 y=300\n"
                                 "screen name=S type=WINDOW window=Main\n"));
    click(150, 310);
    EXPECT_TRUE(button("Box")->input & MNU_IN_CHECKED);
    // The flag changes with the click itself, but the state that shows it is settled by a later
    // pass, hence the extra pass before each look at the state.
    frames();
    EXPECT_EQ(stateOf("Box"), MNU_STATE_PRESSED) << "checked, under the pointer";
    moveTo(600, 500);
    frames();
    EXPECT_EQ(stateOf("Box"), MNU_STATE_PRESSED) << "checked, away";
    click(150, 310);
    EXPECT_FALSE(button("Box")->input & MNU_IN_CHECKED);
    frames();
    EXPECT_EQ(stateOf("Box"), MNU_STATE_HOVER);
    moveTo(600, 500);
    frames();
    EXPECT_EQ(stateOf("Box"), MNU_STATE_NORMAL) << "unchecked, away";
    EXPECT_EQ(clicks(), (Names{"Box", "Box"}));
}

// A script of pointer steps and the passes after which each button's action ran.
struct PressCase {
    const char* what;
    std::string script;  // U: over Up, D: over Down, A: away; p press, r release, f a pass
    std::vector<int> upClicks, downClicks;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its label instead
// of dumping the bytes of the struct.
void PrintTo(const PressCase& c, std::ostream* os) { *os << c.what; }

class MnuPress : public MnuInput, public ::testing::WithParamInterface<PressCase> {};

TEST_P(MnuPress, ActionsRunOnReleaseOverTheButtonOrOnThePress) {
    ASSERT_NO_FATAL_FAILURE(open("button name=Up window=Main image=Btn activate=act x=100 y=100\n"
                                 "button name=Down window=Main image=Btn activate=act flags=ACTIVE_ON_DOWN x=300 y=100\n"
                                 "screen name=S type=WINDOW window=Main\n"));
    int pass = 0, x = 700, y = 500;
    std::vector<int> up, down;
    // The pass number is raised before frames runs, so an action is filed under the pass that ran
    // it, counting from 1. Queries with the value 0 are left out.
    onCall = [&](const MnuCall& c) {
        if (c.role == "activate" && c.value == 7) (c.subject == "Up" ? up : down).push_back(pass);
    };
    for (const char* s = GetParam().script.c_str(); *s; ++s) {
        switch (*s) {
        case 'U': x = 150, y = 110, moveTo(x, y); break;
        case 'D': x = 350, y = 110, moveTo(x, y); break;
        case 'A': x = 700, y = 500, moveTo(x, y); break;
        case 'p': press(x, y); break;
        case 'r': release(x, y); break;
        case 'f': ++pass, frames(); break;
        default: break;
        }
    }
    EXPECT_EQ(up, GetParam().upClicks);
    EXPECT_EQ(down, GetParam().downClicks);
}

// In "Ufpfrf" pass 1 hovers, pass 2 sees the press and pass 3 the release, so Up fires in 3. In
// the tap "Ufprff" both events wait before pass 2, yet Up still fires in 3: the press is taken in
// one pass and the release in the next. The held button has 21 passes in all and fires in 2 and
// 19, and one more round of 17 would need pass 36.
INSTANTIATE_TEST_SUITE_P(
    Scripts, MnuPress,
    ::testing::Values(PressCase{"release over the button", "Ufpfrf", {3}, {}},
                      PressCase{"held, away and back, released over it", "UfpfAfUfrf", {5}, {}},
                      PressCase{"released away: no click, then or later", "UfpfAfrfUfff", {}, {}},
                      PressCase{"active on down fires on the press", "Dfpfrf", {}, {2}},
                      PressCase{"pressed and released between two passes (a tap)", "Ufprff", {3}, {}},
                      PressCase{"a tap on an active-on-down button", "Dfprff", {}, {2}},
                      PressCase{"a tap away, then over the button: no click", "AfprfUff", {}, {}},
                      PressCase{"held down, it fires again after its countdown", "Dfp" + std::string(20, 'f'), {}, {2, 19}}));

TEST_F(MnuInput, HoverCallbacksAndTheButtonsOwnOrDefaultSounds) {
    ASSERT_NO_FATAL_FAILURE(open("button name=Own window=Main image=Btn activate=act hoverin=hin hoverout=hout "
                                 "x=100 y=100 sound_press=bang sound_hoverin=in sound_hoverout=out\n"
                                 "button name=Plain window=Main image=Btn hoverin=hin x=300 y=100\n"
                                 "screen name=S type=WINDOW window=Main\n"));
    // A pressed button ignores the pointer until its countdown has run.
    click(150, 110);
    // The click has already played in and bang. While Own counts down, Plain is entered and plays
    // tick; Own plays out one pass later. Plain names no sounds, so its tick, click and tock come
    // from the sound line in kHead.
    moveTo(350, 110);
    frames(MNU_PRESS_COUNT);
    EXPECT_EQ(sounds, (Names{"in", "bang", "tick"})) << "Own has not seen the pointer leave yet";
    frames();
    click(350, 110);
    frames(MNU_PRESS_COUNT);
    moveTo(700, 500);
    frames();
    EXPECT_EQ(sounds, (Names{"in", "bang", "tick", "out", "click", "tock"}));
    // The calls are grouped by role, all hover-ins before the hover-outs, and not by time. Own's
    // hover calls carry 7, the value of its act row, although the hin and hout rows hold 0; Plain
    // has no activate and gets 0.
    const std::vector<MnuCall> hovers = [&] {
        std::vector<MnuCall> h = callsOf("hoverin"), o = callsOf("hoverout");
        h.insert(h.end(), o.begin(), o.end());
        return h;
    }();
    EXPECT_EQ(hovers, (std::vector<MnuCall>{{"hoverin", "Own", 7}, {"hoverin", "Plain", 0}, {"hoverout", "Own", 7}}));
}

// The bar of 25 items, 5 visible, between arrows at y 100-130 and 300-330.
const char kBar[] =
    "button name=Up window=Main image=Arrow x=500 y=100\n"
    "button name=Dn window=Main image=Arrow x=500 y=300\n"
    "screen name=S type=WINDOW window=Main\n"
    "screen name=S type=SCROLL bar=List first=Up second=Dn visible=5 thumb=White frame=Grey callback=scroll "
    "kept=Keep\n";

TEST_F(MnuInput, ScrollBarTroughThumbDragAndPaging) {
    ASSERT_NO_FATAL_FAILURE(open(kBar));
    MnuScrollBar* bar = mnu_FindScrollBar("List");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->horizontal, 0u);
    // The arrows end at 130 and begin at 300, and a gap of 4 units at each end leaves 134 to 296,
    // a length of 162. The trough array holds edges, while thumb[3] is a height.
    EXPECT_EQ(bar->trough[1], 134);
    EXPECT_EQ(bar->trough[3], 296);
    EXPECT_EQ(bar->trough[0], 500);
    EXPECT_EQ(bar->trough[2], 530);
    // 25 items less the 5 visible make 20 the last position. The thumb takes the visible share of
    // the trough: 162 * 5 / 25 = 32.4, cut to 32.
    EXPECT_EQ(bar->highest, 20);
    EXPECT_EQ(bar->thumb[3], 32);
    EXPECT_EQ(bar->thumb[1], 134);
    EXPECT_EQ(bar->thumbColor, 0xFFFFFFu);
    EXPECT_EQ(bar->frameColor, 0x808080u);
    EXPECT_STREQ(bar->keptName, "Keep");
    EXPECT_EQ(button("Up")->scrollBar, bar);
    EXPECT_EQ(callsOf("scroll").front(), (MnuCall{"scroll", "List", -1}));

    // Grab the thumb and drag it down in small steps: it follows to the end.
    moveTo(515, 150);
    frames();
    press(515, 150);
    frames();
    // The grab at 150 lies 16 units below the thumb's top. With that offset kept, the last step to
    // 300 would put the top at 284, past the limit of 296 - 32 = 264, so the thumb stops there, at
    // position 20.
    for (int y = 160; y <= 300; y += 10) {
        moveTo(515, y);
        frames();
    }
    EXPECT_EQ(bar->position, 20);
    EXPECT_EQ(bar->thumb[1], 296 - 32);
    release(515, 300);
    frames();
    // The function hears the position every pass.
    clearCalls();
    frames(3);
    EXPECT_EQ(callsOf("scroll"), (std::vector<MnuCall>(3, MnuCall{"scroll", "List", 20})));

    // A click in the trough above the thumb pages back by one view less one item.
    moveTo(515, 140);
    frames();
    press(515, 140);
    frames();
    release(515, 140);
    frames();
    // A page is 5 - 1 = 4 items, so 20 becomes 16, and one press with its release pages once. The
    // lookup below uses "list" for List, so bar names are matched without regard to case.
    EXPECT_EQ(bar->position, 16);
    EXPECT_EQ(mnu_GetScrollPos("list"), 16);
    mnu_ScrollBy("List", -100);
    EXPECT_EQ(bar->position, 0);
    EXPECT_EQ(bar->thumb[1], 134);
    // The thumb travels 162 - 32 = 130 units over 20 positions, which is 6.5 for each item. Three
    // items make 19.5, cut to 19.
    mnu_ScrollBy("List", 3);
    EXPECT_EQ(bar->thumb[1], 134 + 19) << "3 items of 6.5 units";
    EXPECT_EQ(mnu_GetScrollPos("Nope"), -1);
}

TEST_F(MnuInput, ScrollBarsWithFewItemsSidewaysAndRefused) {
    ASSERT_NO_FATAL_FAILURE(open(std::string(kBar) +
                                 "button name=R window=Other image=Arrow x=700 y=400\n"
                                 "button name=L window=Other image=Arrow x=500 y=400\n"
                                 "button name=T1 window=Other image=Arrow x=100 y=100\n"
                                 "button name=T2 window=Other image=Arrow x=100 y=140\n"
                                 "button name=Odd window=Other image=Arrow x=200 y=500\n"
                                 "screen name=S type=SCROLL bar=Side first=R second=L visible=2 thumb=White "
                                 "frame=Grey\n"
                                 "screen name=S type=SCROLL bar=Short first=T1 second=T2 visible=2 thumb=White "
                                 "frame=Grey\n"
                                 "screen name=S type=SCROLL bar=Skew first=T1 second=Odd visible=2 thumb=White "
                                 "frame=Grey\n",
                                 3));
    // Fewer items than visible: the thumb fills the trough and nothing moves.
    mnu_SetScrollRange("List", 3);
    MnuScrollBar* list = mnu_FindScrollBar("List");
    EXPECT_EQ(list->highest, 0);
    EXPECT_EQ(list->thumb[3], 162);
    mnu_ScrollBy("List", 4);
    EXPECT_EQ(list->position, 0);
    // The first button on the right: a horizontal trough between them; items from the count.
    MnuScrollBar* side = mnu_FindScrollBar("Side");
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->horizontal, 1u);
    // L ends at 530 and R begins at 700, so the gaps of 4 leave 534 to 696. The right-hand button
    // is given first, yet the trough still holds its left edge first.
    EXPECT_EQ(side->trough[0], 534);
    EXPECT_EQ(side->trough[2], 696);
    EXPECT_EQ(side->highest, 1) << "three items from the screen's count";
    // T1 ends at 130 and T2 begins at 140, so the gaps leave only 134 to 136. Skew is refused for
    // another reason: its buttons, at 100, 100 and 200, 500, share neither a column nor a row.
    EXPECT_EQ(mnu_FindScrollBar("Short"), nullptr) << "a 2-unit trough cannot hold a thumb";
    EXPECT_EQ(mnu_FindScrollBar("Skew"), nullptr);
    EXPECT_TRUE(messageSeen("btn parameters were not correct"));
    // A hidden bar neither moves nor hears.
    list->hidden = 1;
    // The range goes back to 25 because with 3 items the position would stay at 0 anyway, and the
    // check would prove nothing about hiding.
    mnu_SetScrollRange("List", 25);
    clearCalls();
    mnu_ScrollBy("List", 2);
    EXPECT_EQ(list->position, 0);
    EXPECT_TRUE(callsOf("scroll").empty());
}

std::string g_typed;
// The text functions take no arguments and are not in the action table, so these add to calls
// directly and run neither the answers nor onCall.
void onEnter() { MnuTest::current->calls.push_back({"enter", "", 0}); }
void onEscape() { MnuTest::current->calls.push_back({"escape", "", 0}); }

TEST_F(MnuInput, TextEntryTakesItsBufferLessOneAndEndsOnEnterOrEscape) {
    ASSERT_NO_FATAL_FAILURE(open("text name=Name window=Main string=TITLE font=Body x=100 y=500\n"
                                 "button name=Hot window=Main label=PLAY font=Body activate=act x=400 y=300\n"
                                 "screen name=S type=WINDOW window=Main\n"));
    char buffer[16] = "";
    mnu_RegisterTextEntry("Name", buffer, sizeof buffer, onEnter, onEscape);
    mnu_ActivateTextEntry("Name");
    EXPECT_EQ(mnu_State.keyLock, 1u);
    // The text starts with p, the hot key of Hot, so the check for no clicks below has something
    // to catch. All 19 characters are queued first and taken in a single pass.
    typeText("pilot one two three");
    frames();
    EXPECT_STREQ(buffer, "pilot one two t") << "16 bytes take 15 characters";
    EXPECT_TRUE(clicks().empty()) << "the hot keys are off while a field is active";
    // Both keys remove the last character: Backspace takes the t and Delete the blank before it,
    // which leaves 13 characters.
    typeKey(PL_SC_BACKSPACE);
    typeKey(PL_SC_DELETE);
    frames();
    EXPECT_STREQ(buffer, "pilot one two");
    mnu_SetText("Name", "a name far longer than the field");
    EXPECT_STREQ(buffer, "a name far long");
    typeKey(PL_SC_ESCAPE);
    frames();
    EXPECT_EQ(callsOf("escape").size(), 1u);
    EXPECT_EQ(mnu_State.entry, nullptr);
    EXPECT_EQ(mnu_State.keyLock, 0u);
    EXPECT_EQ(mnu_FindText("Name")->colorState, MNU_STATE_DISABLED);
    // The field can be opened again without registering it anew; the buffer and both functions are
    // kept after Escape.
    mnu_ActivateTextEntry("Name");
    typeKey(PL_SC_RETURN);
    frames();
    EXPECT_EQ(callsOf("enter").size(), 1u);
    EXPECT_EQ(mnu_State.entry, nullptr);

    messages.clear();
    mnu_ActivateTextEntry("Hot");
    EXPECT_TRUE(messageSeen("primative (Hot) was not found"));
    mnu_SetText("Nope", "x");
    EXPECT_TRUE(messageSeen("ERROR - [TEXT] Tried to set text for (Nope) but was not found."));
}

TEST_F(MnuInput, TextEntryCharacters) {
    ASSERT_NO_FATAL_FAILURE(open("text name=Name window=Main string=TITLE font=Body x=100 y=500\n"
                                 "screen name=S type=WINDOW window=Main\n"));
    char buffer[64] = "";
    mnu_RegisterTextEntry("Name", buffer, sizeof buffer, nullptr, nullptr);
    mnu_ActivateTextEntry("Name");
    struct Case {
        u8 key, ch;
        bool taken;
    };
    // The cases sit on the borders of what a field takes: '~' is in and 0x7F just above it is out,
    // 0x9F is out and 0xA0 is in. Tab, a control character, is refused too.
    const Case cases[] = {{'A', 'a', true},   {'1', '!', true},  {VK_SPACE, ' ', true}, {0xDE, '~', true},
                          {'E', 0xE9, true},  {'E', 0xA0, true}, {'E', 0xFF, true},     {'E', 0x9F, false},
                          {'E', 0x7F, false}, {'I', 9, false},   {'E', 0x80, false}};
    for (const Case& c : cases) {
        // Clearing the first byte empties the field, since the next character is expected at index
        // 0. The key and the character then go straight to the key manager, so each case picks
        // both freely.
        buffer[0] = 0;
        key_PushKeyEvent(c.key, 0);
        key_OnChar(c.ch);
        frames();
        EXPECT_EQ(buffer[0] == static_cast<char>(c.ch) && buffer[1] == 0, c.taken) << int(c.ch);
        EXPECT_EQ(buffer[0] == 0, !c.taken) << int(c.ch);
    }
}

TEST_F(MnuInput, HotKeysClickTheirButtonsUnlessLocked) {
    ASSERT_NO_FATAL_FAILURE(open("button name=Hot window=Main label=PLAY font=Body activate=act x=400 y=300\n"
                                 "button name=Off window=Main label=PLAY font=Body activate=act x=400 y=400\n"
                                 "escapecb name=Esc window=Main callback=act\n"
                                 "entercb name=Ret window=Other callback=act\n"
                                 "screen name=S type=WINDOW window=Main\n"));
    draw();  // lays the buttons out: their hot keys come with the layout
    EXPECT_EQ(button("Hot")->hotKey, static_cast<u32>('P'));
    // Off has the same label and so the same hot key. Disabling it shows that the key passes over
    // a button that cannot be used and clicks Hot alone.
    button("Off")->state = MNU_STATE_DISABLED;
    typeText("p");
    frames();
    EXPECT_EQ(clicks(), (Names{"Hot"}));
    EXPECT_EQ(stateOf("Hot"), MNU_STATE_PRESSED);
    EXPECT_EQ(sounds.back(), "click");
    typeKey(PL_SC_ESCAPE);
    typeKey(PL_SC_RETURN);
    frames();
    EXPECT_EQ(clicks(), (Names{"Hot", "Esc"})) << "the enter button's window is closed";
    clearCalls();
    mnu_SetKeyLock(1);
    typeKey(PL_SC_ESCAPE);
    frames();
    EXPECT_TRUE(clicks().empty());
    mnu_SetKeyLock(0);
    // This drops an Escape that the locked pass may have left in the queue, so that the next check
    // sees just the one typed under the input lock.
    key_FlushKeyEvents();
    mnu_SetInputLock(1);
    typeKey(PL_SC_ESCAPE);
    click(400, 305);
    EXPECT_TRUE(clicks().empty()) << "the input lock stops the pointer and the hot keys";
    mnu_SetInputLock(0);
}

TEST_F(MnuInput, CodePumpRunsAtOnceThenEveryInterval) {
    ASSERT_NO_FATAL_FAILURE(open("screen name=S type=WINDOW window=Main\n"
                                 "screen name=S type=CODEPUMP callback=pump seconds=0.5\n"));
    std::vector<u32> runs;
    onCall = [&](const MnuCall& c) {
        if (c.role == "pump") runs.push_back(clock);
    };
    const u32 start = clock;
    // Passes do not move the clock, so the test sets it before each one. Half a second is 500 ms:
    // in steps of 100 the pump runs at 0, 500, 1000 and 1500, and the next run, at 2000, lies
    // beyond the loop.
    for (u32 t = 0; t <= 1600; t += 100) {
        clock = start + t;
        frames();
    }
    EXPECT_EQ(runs, (std::vector<u32>{start, start + 500, start + 1000, start + 1500}));
    mnu_DeactivateScreen("S");
    // A second is two intervals, so a pump that was still alive would certainly be due in this
    // pass.
    clock += 1000;
    frames();
    EXPECT_EQ(runs.size(), 4u) << "closing the screen stops its pump";
}

TEST_F(MnuInput, ScreensCloseTheirWindowsAndCursorAndCallTheirFunctions) {
    ASSERT_NO_FATAL_FAILURE(open("image name=Ptr file=arrow.tga\n"
                                 "sprite name=Ptr image=Ptr\n"
                                 "cursor name=Arrow sprite=Ptr hotspot=10\n"
                                 "button name=B window=Main image=Btn activate=act x=100 y=100\n"
                                 "screen name=S type=WINDOW window=Main\n"
                                 "screen name=S type=CURSOR cursor=Arrow\n"
                                 "screen name=S type=INITDATA callback=init data=hello\n"
                                 "screen name=S type=UNINITDATA callback=uninit data=bye\n"));
    EXPECT_EQ(callsOf("init"), (std::vector<MnuCall>{{"init", "S", 0}}));
    EXPECT_EQ(mnu_FindWindow("Main")->open, 1u);
    ASSERT_NE(mnu_GetCursor(), nullptr);
    // The hot spot is added to the pointer before the hit test.
    moveTo(92, 92);
    frames();
    EXPECT_EQ(stateOf("B"), MNU_STATE_HOVER);
    EXPECT_EQ(mnu_GetCursor()->x, 92) << "the cursor itself sits at the pointer";
    mnu_DeactivateScreen("S");
    EXPECT_EQ(callsOf("uninit"), (std::vector<MnuCall>{{"uninit", "S", 0}}));
    EXPECT_EQ(mnu_FindWindow("Main")->open, 0u);
    EXPECT_EQ(mnu_GetCursor(), nullptr);
    messages.clear();
    mnu_ActivateScreen("Nowhere", 0);
    EXPECT_TRUE(messageSeen("ERROR - [SCREEN] primative (Nowhere) was not found."));
}

// Writes over the arena's free blocks, so that a pass touching a freed record reads
// garbage and faults instead of finding the old values.
struct ArenaPoison {
    std::vector<void*> blocks;
    void fill() {
        // Sizes halve from 16 MB down to 16 bytes, and each is taken until the arena refuses it,
        // so big gaps go first and smaller blocks fill the rest. The inner loop depends on a null
        // result when nothing fits. Gaps too small for a 16-byte block keep their old contents.
        for (u32 size = 1u << 24; size >= 16; size >>= 1) {
            while (void* p = mem_GetMemEx(size, 4, 0, "poison")) {
                memset(p, 0xA5, size);
                blocks.push_back(p);
            }
        }
    }
    ~ArenaPoison() {
        for (void* p : blocks) mem_FreeMem(p);
    }
};

// Which callback ends the menu, or opens another screen, in the middle of a pass.
struct BreakCase {
    const char* what;
    const char* role;
    i32 value;            // the call's value (-2: any)
    bool changesScreen;   // opens screen T instead of destroying the menu
    const char* drive;    // h hover A, c click A, k hot key, d draw, o open S again, - a pass
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.what; }

class MnuBreak : public MnuInput, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(MnuBreak, NoRecordIsTouchedAfterTheCallback) {
    const BreakCase& bc = GetParam();
    // This uses load and not open, because the cases that act while S is opening need onCall in
    // place before the screen is activated.
    ASSERT_NO_FATAL_FAILURE(load(std::string(kHead) +
                                 "button name=A window=Main image=Btn activate=act hoverin=hin group=5 x=100 y=100\n"
                                 "button name=B window=Main image=Btn activate=act hoverout=hout x=100 y=150\n"
                                 "button name=H window=Main label=PLAY font=Body activate=act x=400 y=300\n"
                                 "button name=Up window=Main image=Arrow x=500 y=100\n"
                                 "button name=Dn window=Main image=Arrow x=500 y=300\n"
                                 "screen name=S type=WINDOW window=Main\n"
                                 "screen name=S type=INITDATA callback=init\n"
                                 "screen name=S type=SCROLL bar=List first=Up second=Dn visible=5 thumb=White "
                                 "frame=Grey callback=scroll\n"
                                 "screen name=S type=CODEPUMP callback=pump seconds=1\n"
                                 "screen name=T type=WINDOW window=Other\n"));
    const bool opening = bc.drive[0] == 'o';
    if (!opening) {
        mnu_ActivateScreen("S", 0);
        draw();  // lays out the hot key
        // Starting over B makes the move to A owe two callbacks in one pass, A's hover in and B's
        // hover out. A pass that carried on after the first would record the second and fail the
        // count.
        moveTo(150, 160);  // over B
        frames();
        // The pump's interval is one second, so it is due again in the next pass and is one more
        // call that must not follow the chosen one.
        clock += 5000;
    }
    ArenaPoison poison;
    bool fired = false;
    size_t at = 0;
    // The call is already in calls when this runs, so the size taken here includes it. The fired
    // flag is set before the menu is touched, because calls made while T opens come back through
    // this same function.
    onCall = [&](const MnuCall& c) {
        if (fired || c.role != bc.role || (bc.value != -2 && c.value != bc.value)) return;
        fired = true;
        at = calls.size();
        if (bc.changesScreen) {
            mnu_ActivateScreen("T", 0);
            at = calls.size();  // the other screen's own opening calls
        } else {
            mnu_Destroy();
            // The blocks are overwritten before control returns to the library, so the rest of the
            // interrupted pass already meets the garbage.
            poison.fill();
        }
    };
    clearCalls();
    switch (bc.drive[0]) {
    case 'h': moveTo(150, 110), frames(); break;
    case 'c': moveTo(150, 110), frames(), press(150, 110), frames(), release(150, 110), frames(); break;
    case 'k': typeText("p"), frames(); break;
    case 'd': draw(); break;
    case 'o': mnu_ActivateScreen("S", 0); break;
    default: frames(); break;
    }
    // Without this a case whose input never reached its callback would pass with nothing tested.
    ASSERT_TRUE(fired);
    EXPECT_EQ(calls.size(), at) << "a callback ran after the one that " << (bc.changesScreen ? "changed screens" : "ended the menu");
    if (!bc.changesScreen) {
        // Emptying the list keeps the destructor from handing these blocks to mem_FreeMem one by
        // one.
        poison.blocks.clear();  // freed with the arena
        EXPECT_EQ(mnu_ListCount(&mnu_Buttons), 0u);
    } else {
        EXPECT_EQ(mnu_FindWindow("Other")->open, 1u);
        if (opening) {
            EXPECT_EQ(mnu_FindScrollBar("List"), nullptr) << "no bar is built once another screen opened";
        }
    }
}

// Clicks and state queries share the role activate, so the value tells them apart: 7 waits for the
// action and 0 breaks in at a query. The drive letter "-" suits the scroll function and the pump,
// which a plain pass calls without any input.
INSTANTIATE_TEST_SUITE_P(
    Callbacks, MnuBreak,
    ::testing::Values(BreakCase{"hover in", "hoverin", -2, false, "h"},
                      BreakCase{"click", "activate", 7, false, "c"},
                      BreakCase{"query in the click", "activate", 0, false, "c"},
                      BreakCase{"hot key", "activate", 7, false, "k"},
                      BreakCase{"scroll position", "scroll", -2, false, "-"},
                      BreakCase{"code pump", "pump", -2, false, "-"},
                      BreakCase{"query while drawing", "activate", 0, false, "d"},
                      BreakCase{"screen opening", "init", -2, false, "o"},
                      BreakCase{"screen change on a click", "activate", 7, true, "c"},
                      BreakCase{"screen change while opening", "init", -2, true, "o"}));

}  // namespace
