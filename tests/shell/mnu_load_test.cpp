// The menu library's resource file: every primitive read as the game reads it, from the
// text and the compiled form alike; the lines it refuses, the names it resolves, the
// callbacks it binds, the images it loads on use, and a destruction that gives back
// every block.
#include <gtest/gtest.h>

#include <string>

#include "core/mem.h"
#include "ghw/ghwreg.h"
#include "ghw/gimage.h"
#include "mnu_fixture.h"
#include "tests/ghw/canvas_recorder.h"

namespace {

// A menu with one primitive of every kind and the values that are easy to get wrong.
const char kEveryKind[] =
    "sound press=click hoverin=tick hoverout=tock newpage=page bank=menu.lwf\n"
    "wnd name=Main image=Back x=10 y=-20 layer=3\n"
    "rgb name=White r=255 g=255 b=255\n"
    "rgb name=Odd r=1 g=300 b=2\n"
    "font name=Body file=small.fnt normal=White highlight=Odd disabled=White style=ITALIC+SHADOW\n"
    "strings file=mnutext.bin\n"
    "text name=Title window=Main string=TITLE font=Body align=MULTI_CENTER x=5 y=6 width=200 height=50 scale=1.5 "
    "value=0.25\n"
    "image name=Back file=BACK.TGA frames=0 flags=STANDARD_TRANSPARENT|NOCHECKDEPTH\n"
    "image name=Strip file=strip.tga frames=4 height=64\n"
    "sprite name=Spin window=Main image=Strip x=1 y=2 delay=3\n"
    "cursor name=Arrow sprite=Spin hotspot=-4\n"
    "button name=Play window=Main image=Strip label=PLAY font=Body activate=act hoverin=hin hoverout=hout "
    "flags=LEFT+ACTIVE_ON_DOWN|CHECKBOX group=-3 x=100 y=200 scale=2 value=1.5 sound_press=bang sound_hoverin=in "
    "sound_hoverout=out param1=Next param2=320\n"
    "button name=Mute window=Main label=QUIT font=Body sound_press=NULL sound_hoverin=x sound_hoverout=y\n"
    "escapecb name=Esc window=Main callback=act sound_press=esc\n"
    "entercb name=Ret window=Main callback=act\n"
    "screen name=Start type=WINDOW window=Main\n"
    "screen name=Start type=MUSICVAR value=4\n"
    "screen name=Start type=CURSOR cursor=Arrow\n"
    "screen name=Start type=SCROLL bar=Bar first=Play second=Mute visible=5 thumb=Odd frame=White callback=scroll "
    "kept=keep\n"
    "screen name=Start type=INITDATA callback=init data=hello\n"
    "screen name=Start type=INITGROUP group=3 button=Play\n"
    "screen name=Start type=CODEPUMP callback=pump seconds=0.5\n"
    "screen name=Start type=UNINITDATA callback=uninit data=bye\n"
    "element name=Opt kind=TEXT index=1 string=ON\n"
    "element name=Opt kind=image index=2 string=OFF\n";

// What the loaded records hold, as text, for comparing two loads.
std::string digest() {
    // Prints names and values but no addresses, since pointers differ between two loads. Records
    // come out in list order, so a change of order shows up as well as a change of value. The
    // colour, sprite, cursor and string lists are not walked; colours still show through the fonts
    // and the scroll entries that use them.
    std::string d;
    auto add = [&](const std::string& s) { d += s + "\n"; };
    for (MnuListNode* n = mnu_Windows.first; n; n = n->next) {
        const MnuWindow* w = static_cast<const MnuWindow*>(n->record);
        // The child count brings the linking of texts, sprites and buttons to their window into
        // the comparison, not just the window's own line.
        add(std::string("wnd ") + w->name + " " + w->imageName + " " + std::to_string(w->x) + " " +
            std::to_string(w->y) + " " + std::to_string(w->layer) + " children " + std::to_string(w->children.count));
    }
    for (MnuListNode* n = mnu_Fonts.first; n; n = n->next) {
        const MnuFont* f = static_cast<const MnuFont*>(n->record);
        std::string s = std::string("font ") + f->name + " " + f->file;
        // These are resolved colour words, not names, so a colour looked up wrongly in one of the
        // two forms changes the digest.
        for (u32 c : f->colors) s += " " + std::to_string(c);
        add(s);
    }
    for (MnuListNode* n = mnu_Texts.first; n; n = n->next) {
        const MnuText* t = static_cast<const MnuText*>(n->record);
        // std::to_string writes a float with six decimals, so a scale that differs by less than
        // that compares equal.
        add(std::string("text ") + t->name + " " + std::to_string(t->alignment) + " " + std::to_string(t->scale) + " " +
            std::to_string(t->fixed) + " " + std::to_string(t->width));
    }
    for (MnuListNode* n = mnu_Images.first; n; n = n->next) {
        const MnuImage* i = static_cast<const MnuImage*>(n->record);
        add(std::string("image ") + i->name + " " + i->file + " " + std::to_string(i->frames) + " " +
            std::to_string(i->height) + " " + std::to_string(i->flags));
    }
    for (MnuListNode* n = mnu_Buttons.first; n; n = n->next) {
        const MnuButton* b = static_cast<const MnuButton*>(n->record);
        // The brackets and commas keep empty sound names visible: a button with the default sounds
        // prints [,,].
        add(std::string("button ") + b->name + " " + std::to_string(b->flags) + " " + std::to_string(b->group) + " " +
            std::to_string(b->labelScale) + " " + std::to_string(b->fixed) + " [" + b->pressSound + "," +
            b->hoverInSound + "," + b->hoverOutSound + "] " + b->param1 + " " + b->param2 + " " +
            std::to_string(b->hotKey));
    }
    for (MnuListNode* n = mnu_Screens.first; n; n = n->next) {
        // Each screen line is a record of its own, so Start appears once per entry. All fields are
        // printed whatever the entry's type, which also shows a value stored in a field the type
        // does not use.
        const MnuScreenEntry* e = static_cast<const MnuScreenEntry*>(n->record);
        add(std::string("screen ") + e->screen + " " + std::to_string(e->type) + " " + e->target + " " +
            std::to_string(e->number) + " " + e->buttonName + " " + e->firstButton + " " + e->secondButton + " " +
            e->data + " " + std::to_string(e->seconds) + " " + e->scrollName + " " + e->scrollText + " " +
            std::to_string(e->visible) + " " + std::to_string(e->thumbColor) + " " + std::to_string(e->frameColor));
    }
    for (MnuListNode* n = mnu_Elements.first; n; n = n->next) {
        const MnuElement* e = static_cast<const MnuElement*>(n->record);
        add(std::string("element ") + e->name + " " + std::to_string(e->index) + " " + e->stringName);
    }
    return d;
}

// Adds nothing to MnuTest; it gives these tests a suite name of their own.
class MnuLoad : public MnuTest {};

// Loads the same source as text and then compiled, and compares the digests. The field checks that
// follow read the compiled load; for the fields in the digest they hold for the text load too,
// because the two digests were equal.
TEST_F(MnuLoad, EveryKindReadsTheSameFromTextAndCompiledForm) {
    // A fatal assertion inside a helper only returns from that helper. The wrapper ends the test
    // here instead of letting it go on with a half-loaded menu.
    ASSERT_NO_FATAL_FAILURE(load(kEveryKind));
    const std::string text = digest();
    // The digest is already a string of its own, so the records it was read from can go.
    mnu_Destroy();
    ASSERT_NO_FATAL_FAILURE(load(kEveryKind, true));
    EXPECT_EQ(digest(), text);

    // The file says Main. Names are found without regard to case, as the lookups of ODD and start
    // below also show.
    const MnuWindow* w = mnu_FindWindow("main");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->x, 10);
    EXPECT_EQ(w->y, -20);
    EXPECT_EQ(w->children.count, 6u);  // a text, a sprite and four buttons
    u32 odd = 0;
    ASSERT_EQ(mnu_ColorByName("ODD", &odd), 1);
    // Green 300 is 0x12C, so its top bit carries into red: 65536 + 76800 + 2 = 0x022C02, where a
    // masked word would be 0x012C02.
    EXPECT_EQ(odd, 1u * 65536 + 300 * 256 + 2) << "the colour word is not masked";
    const MnuFont* f = mnu_FindFont("Body");
    ASSERT_NE(f, nullptr);
    // Odd is named only by highlight= in the font line, so this pins highlight to index 2.
    EXPECT_EQ(f->colors[2], odd);
    EXPECT_NE(f->font, nullptr);
    const MnuText* t = mnu_FindText("Title");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->alignment, MNU_ALIGN_MULTI_CENTER);
    EXPECT_FLOAT_EQ(t->scale, 1.5f);
    // The value is held in 16.16 fixed point: 0.25 * 65536 = 16384 = 0x4000.
    EXPECT_EQ(t->fixed, 0x4000);
    const MnuImage* back = mnu_FindImage("Back");
    ASSERT_NE(back, nullptr);
    // The line says frames=0; an image has at least one frame. The hand-written I0 in the next
    // test gets the same result from -5.
    EXPECT_EQ(back->frames, 1u);
    EXPECT_EQ(back->flags, 0x300651u | 0x200000u);
    EXPECT_EQ(mnu_FindImage("Strip")->flags, 0u) << "an image line without flags has none";

    MnuButton* play = button("Play");
    ASSERT_NE(play, nullptr);
    // The source line joins its words with both + and |, and either must separate them.
    EXPECT_EQ(play->flags, MNU_BTN_LEFT | MNU_BTN_ACTIVE_ON_DOWN | MNU_BTN_CHECKBOX);
    // A negative group is stored as its magnitude with the MNU_DEPENDANT bit set, so -3 becomes 3
    // with that bit.
    EXPECT_EQ(play->group, 3u | MNU_DEPENDANT);
    EXPECT_FLOAT_EQ(play->labelScale, 2.0f);
    // 1.5 * 65536 = 98304 = 0x18000.
    EXPECT_EQ(play->fixed, 0x18000);
    EXPECT_STREQ(play->pressSound, "bang");
    EXPECT_STREQ(play->param2, "320");
    EXPECT_EQ(play->activate != nullptr && play->hoverIn != nullptr && play->hoverOut != nullptr, true);
    // This does not come from value=1.5 in the line, which went to fixed. The callback test below
    // sees the same 7 on a button with bound callbacks and 0 on one that names none.
    EXPECT_EQ(play->value, 7);
    EXPECT_STREQ(button("Mute")->pressSound, "") << "a NULL among the three sounds gives the defaults";
    // 27 and 13 are the character codes of Escape and Enter; the escapecb and entercb lines give
    // no key themselves.
    EXPECT_EQ(button("Esc")->hotKey, 27u);
    EXPECT_STREQ(button("Esc")->pressSound, "esc");
    EXPECT_EQ(button("Ret")->hotKey, 13u);
    // The four are Play, Mute, Esc and Ret.
    EXPECT_TRUE(messageSeen("[BUTTON] - 4 primatives were loaded.")) << "key-only buttons count with the buttons";

    const MnuScreenEntry* e = mnu_FindScreen("start");
    ASSERT_NE(e, nullptr);
    // Start has eight entries. The search by screen name returns the first in file order, which is
    // the WINDOW line.
    EXPECT_EQ(e->type, MNU_ENTRY_WINDOW);
    EXPECT_STREQ(mnu_State.pressSound, "click");
    EXPECT_STREQ(mnu_State.bankName, "menu.lwf");
    EXPECT_EQ(mnu_State.bankPresent, 0u) << "no trigger manager yet: the bank does not load";
    EXPECT_STREQ(mnu_FindElementString("Opt", 2)->name, "OFF");
    EXPECT_STREQ(mnu_FindElementString("Opt", 1)->name, "ON");
    EXPECT_STREQ(mnu_FindElementString("PLAY", 5)->name, "PLAY") << "without an element, the string of the name";
}

// Lines written by hand: what the loader does with lines the content tool would refuse.
TEST_F(MnuLoad, ShortLinesUnknownWordsAndOutOfRangeValues) {
    // The field counts matter here. A WND line needs five, and Short has four; a BUTTON line with
    // thirteen is refused and one with fourteen is kept.
    ASSERT_TRUE(test_WriteFile(dir.file("raw.mnu"),
                               "[WND]\n"
                               "WND=Main,NULL,0,0,0\n"
                               "WND=Short,NULL,0,0\n"
                               "[TEXT]\n"
                               "TEXT=T0,Main,TITLE,Body,CENTER,0,0,0,0,1,0\n"
                               "TEXT=T1,Main,TITLE,Body,MULTI_CENTER,0,0,0,0,1,0\n"
                               "TEXT=T2,Main,TITLE,Body,JUNK,0,0,0,0,1,0\n"
                               "TEXT=T3,Main,TITLE,Body,MULTI_RIGHT,0,0,0,0,1e9,0\n"
                               "TEXT=T4,Main,TITLE,Body,RIGHT,0,0,0,0,1000.5,99999999999999999999999999999999999999999.0\n"
                               "TEXT=T5,Nowhere,TITLE,Body,LEFT,0,0,0,0,1,0\n"
                               "[IMAGE]\n"
                               "IMAGE=I0,a.tga,-5,-7\n"
                               "[BUTTON]\n"
                               "BUTTON=B13,Main,NULL,PLAY,Body,act,NULL,NULL,NONE,0,1,2,1\n"
                               "BUTTON=B14,Main,NULL,PLAY,Body,act,NULL,NULL,NONE,0,99999999,2,1,0\n"
                               "[SCREEN]\n"
                               "SCREEN=S,BOGUS,Main\n"
                               "[RGB]\n"
                               "RGB=C,1,2,3\n"
                               "RGB=C,4,5,6\n"));
    // Refused lines do not fail the load: each is reported and skipped, and the result is still 1.
    ASSERT_EQ(mnu_Load("raw.mnu"), 1);
    EXPECT_EQ(mnu_FindWindow("Short"), nullptr);
    EXPECT_TRUE(messageSeen("ERROR - [WND] primative (Short) was missing parameters."));
    // JUNK in T2 falls back to 0 instead of having the line refused.
    const std::pair<const char*, u32> aligns[] = {{"T0", 1}, {"T1", 4}, {"T2", 0}, {"T3", 5}, {"T4", 2}};
    for (auto [name, code] : aligns) EXPECT_EQ(mnu_FindText(name)->alignment, code) << name;
    // T3 therefore ends at 0 and not at the limit, while T4's plain 1000.5 is read as a number and
    // cut to MNU_SCALE_LIMIT.
    EXPECT_FLOAT_EQ(mnu_FindText("T3")->scale, 0.0f) << "1e9 is a string to the configuration library";
    EXPECT_FLOAT_EQ(mnu_FindText("T4")->scale, MNU_SCALE_LIMIT);
    // The long row of nines is beyond the largest float, about 3.4e38, so it has no fixed-point
    // form.
    EXPECT_EQ(mnu_FindText("T4")->fixed, 0) << "an infinite number keeps no value";
    EXPECT_NE(mnu_FindText("T5"), nullptr) << "a text whose window is missing is kept";
    EXPECT_TRUE(messageSeen("ERROR - [WND] primative (Nowhere) was not found."));
    // Negative counts are not kept: -5 frames becomes 1, and height -7 becomes 0, which means the
    // height of the file.
    EXPECT_EQ(mnu_FindImage("I0")->frames, 1u);
    EXPECT_EQ(mnu_FindImage("I0")->height, 0u);
    EXPECT_EQ(mnu_ListFind(&mnu_Buttons, "B13"), nullptr);
    EXPECT_TRUE(messageSeen("ERROR - [BUTTON] primative (B13) was missing parameters."));
    ASSERT_NE(mnu_ListFind(&mnu_Buttons, "B14"), nullptr);
    // 99999999 is cut to the limit rather than stored or refused.
    EXPECT_EQ(button("B14")->x, MNU_COORD_LIMIT);
    EXPECT_STREQ(button("B14")->pressSound, "") << "fourteen fields: the default sounds";
    const MnuScreenEntry* s = mnu_FindScreen("S");
    ASSERT_NE(s, nullptr);
    // BOGUS leaves an entry that looks like a WINDOW but has an empty target, although the line
    // names Main. The empty target is what keeps the activation below from opening anything.
    EXPECT_EQ(s->type, MNU_ENTRY_WINDOW);
    EXPECT_STREQ(s->target, "");
    mnu_ActivateScreen("S", 0);
    EXPECT_EQ(mnu_FindWindow("Main")->open, 0u) << "an unknown entry type opens no window";
    u32 c = 0;
    mnu_ColorByName("c", &c);
    EXPECT_EQ(c, 0x010203u) << "the first of two of a name";
    // Emptied so that the check after the four lookups sees their messages alone.
    messages.clear();
    EXPECT_EQ(mnu_FindWindow("null"), nullptr);
    EXPECT_EQ(mnu_FindImage("NULL"), nullptr);
    EXPECT_EQ(mnu_FindFont("Null"), nullptr);
    EXPECT_EQ(mnu_FindString("NULL"), nullptr);
    EXPECT_TRUE(messages.empty()) << "NULL finds nothing, without a message";
    // A real name that is missing does report, unlike NULL in any case.
    EXPECT_EQ(mnu_FindButton("Nope"), nullptr);
    EXPECT_TRUE(messageSeen("ERROR - [BUTTON] primative (Nope) was not found."));
}

// A string is stored with its marker taken out, and hotOffset is the index of the hot character in
// the remaining text: 0 is the P of Play, and -1 means there is none.
TEST_F(MnuLoad, HotKeyMarkersInTheStrings) {
    ASSERT_NO_FATAL_FAILURE(load("strings file=mnutext.bin\n"));
    struct Case {
        const char* name;
        const char* text;
        i32 hot;
    };
    const Case cases[] = {{"PLAY", "Play", 0}, {"QUIT", "Quit", -1}, {"ENDHOT", "Stop", -1}};
    for (const Case& c : cases) {
        const MnuString* s = mnu_FindString(c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_STREQ(s->text, c.text) << c.name;
        EXPECT_EQ(s->hotOffset, c.hot) << c.name;
    }
}

// Only the missing menu file makes the load return 0. Missing sections, string tables, fonts and
// colours are reported, and the load still succeeds.
TEST_F(MnuLoad, MissingFilesSectionsAndTables) {
    EXPECT_EQ(mnu_Load("absent.mnu"), 0);
    EXPECT_TRUE(messageSeen("ERROR - Menu resource file (absent.mnu) could not be opened."));
    messages.clear();
    // With no sound and no strings line, the file has neither section, so both reports come from
    // this one load.
    ASSERT_NO_FATAL_FAILURE(load("wnd name=Main\n"));
    EXPECT_TRUE(messageSeen("[SOUND] - default sound block not found"));
    EXPECT_TRUE(messageSeen("ERROR - [STRING_RESOURCE] resource file not defined."));
    messages.clear();
    // The file has no [RGB] section, so the colour name A cannot be resolved.
    ASSERT_TRUE(test_WriteFile(dir.file("raw.mnu"),
                               "[STRING_RESOURCE]\nRESOURCE=gone.bin\n[FONT]\nFONT=F,gone.fnt,A,A,A,A,A,A\n"));
    ASSERT_EQ(mnu_Load("raw.mnu"), 1);
    EXPECT_TRUE(messageSeen("ERROR - [STRING_RESOURCE] file (gone.bin) could not be loaded."));
    EXPECT_TRUE(messageSeen("ERROR - [RGB] primative (A) was not found."));
    // The record stays findable although its file is missing; only its font pointer is null, so
    // users of a font must allow for that.
    ASSERT_NE(mnu_FindFont("F"), nullptr);
    EXPECT_EQ(mnu_FindFont("F")->font, nullptr) << "a font without its file draws nothing";
}

// Builds and loads in separate steps, because load() also binds the callbacks, as the first test
// shows. Here the binding has to happen after the messages are cleared.
TEST_F(MnuLoad, CallbacksBindWithoutCaseAndTheUnboundAreReported) {
    ASSERT_NO_FATAL_FAILURE(build("wnd name=Main\n"
                                  "rgb name=White r=255 g=255 b=255\n"
                                  "button name=A window=Main activate=ACT hoverin=Hin hoverout=missing_out\n"
                                  "button name=B window=Main activate=missing_act hoverin=missing_in\n"
                                  "button name=C window=Main\n"
                                  "screen name=S type=INITDATA callback=missing_init\n"
                                  "screen name=S type=UNINITDATA callback=missing_uninit\n"
                                  "screen name=S type=CODEPUMP callback=missing_pump seconds=1\n"
                                  "screen name=S type=SCROLL bar=Bar first=A second=B thumb=White frame=White "
                                  "callback=missing_scroll\n"
                                  "screen name=T type=CODEPUMP callback=PUMP seconds=1\n"));
    ASSERT_EQ(mnu_Load("test.mnu"), 1);
    messages.clear();
    // Binds buttons and screen entries in one pass. ACT, Hin and PUMP differ in case from the
    // names used elsewhere and must still match.
    mnu_RegisterCallbacks(kMnuActions);
    EXPECT_NE(button("A")->activate, nullptr);
    EXPECT_NE(button("A")->hoverIn, nullptr);
    EXPECT_EQ(button("A")->value, 7);
    EXPECT_EQ(button("C")->value, 0);
    EXPECT_NE(mnu_FindScreen("T")->function, nullptr);
    const char* const reports[] = {
        "ERROR - [BUTTON] hover out callback function (missing_out) not found.",
        "ERROR - [BUTTON] activate callback function (missing_act) not found.",
        "ERROR - [BUTTON] hover in callback function (missing_in) not found.",
        "ERROR - [SCREEN] MENUINIT callback function (missing_init) not found.",
        "ERROR - [SCREEN] MENUUNINIT callback function (missing_uninit) not found.",
        "ERROR - [SCREEN] CODEPUMP callback function (missing_pump) not found.",
        "ERROR - [SCREEN] SCROLL callback function (missing_scroll) not found.",
    };
    for (const char* r : reports) EXPECT_TRUE(messageSeen(r)) << r;
    // Together with the loop above, the count shows that there is one message for each of the
    // seven missing names and none besides.
    EXPECT_EQ(messages.size(), std::size(reports)) << "C names no callbacks: nothing to report";
}

// Takes the memory and registry counts before loading, puts the menu to real use, and expects the
// same counts after mnu_Destroy. Comparing with a starting count leaves out whatever the fixture
// itself holds.
TEST_F(MnuLoad, DestroyGivesBackEveryBlockFontAndImage) {
    u32 before = 0, used = 0, gaps = 0;
    // Only the first figure is compared; the other two are there because the call fills them.
    mem_GetStats(&before, &used, &gaps);
    const u32 fonts = GRegistry.counts[GHW_KIND_FONT], images = GRegistry.counts[GHW_KIND_IMAGE];
    // Real image files are needed, or the images would fail to load and there would be nothing for
    // the destruction to release. The strip is 64 high to match height=64 in its line.
    ASSERT_TRUE(test_WriteFile(dir.file("strip.tga"), test_Tga32(8, 64, std::vector<u32>(8 * 64, 0xFF00FF00u))));
    ASSERT_TRUE(test_WriteFile(dir.file("back.tga"), test_Tga32(4, 4, std::vector<u32>(16, 0xFFFF0000u))));
    ASSERT_NO_FATAL_FAILURE(load(kEveryKind));
    // A second load replaces the first.
    ASSERT_EQ(mnu_Load("test.mnu"), 1);
    // The second load made new records, so the callbacks are registered again before the screen
    // starts.
    mnu_RegisterCallbacks(kMnuActions);
    mnu_ActivateScreen("Start", 0);
    mnu_Frame();
    draw();
    // Shows that images and fonts were really held at this point; without it, the equal counts at
    // the end would prove little.
    EXPECT_GT(GRegistry.counts[GHW_KIND_IMAGE], images);
    EXPECT_GT(GRegistry.counts[GHW_KIND_FONT], fonts);
    messages.clear();
    mnu_Destroy();
    u32 after = 0;
    mem_GetStats(&after, &used, &gaps);
    EXPECT_EQ(after, before);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_FONT], fonts);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_IMAGE], images);
    const char* const lists[] = {"WND",    "RGB",    "FONT",   "TEXT",      "STRING_RESOURCE", "IMAGE",
                                 "SPRITE", "CURSOR", "BUTTON", "SCROLLBAR", "ELEMENTS",        "SCREEN"};
    // The destruction writes one message per list, twelve in all, and the loop below also fixes
    // their order.
    ASSERT_EQ(messages.size(), std::size(lists));
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message free.
    for (size_t i = 0; i < std::size(lists); ++i)
        EXPECT_EQ(messages[i].rfind(std::string("[") + lists[i] + "] - ", 0), 0u) << messages[i];
    // Start had set Arrow as the cursor; the pointer must not outlive its record.
    EXPECT_EQ(mnu_GetCursor(), nullptr);
    // Nothing is left to run or draw.
    clearCalls();
    mnu_Frame();
    draw();
    EXPECT_TRUE(calls.empty());
}

// Images are counted by the windows that use them: the first open loads the file and the last
// close releases it. Failed loads and oversized heights are tried on the same path.
TEST_F(MnuLoad, ImagesLoadOnFirstUseAndGoWithTheirLastUser) {
    ASSERT_TRUE(test_WriteFile(dir.file("back.tga"), test_Tga32(16, 8, std::vector<u32>(16 * 8, 0xFF0000FFu))));
    ASSERT_NO_FATAL_FAILURE(load("wnd name=A image=Back\n"
                                 "wnd name=B image=Back\n"
                                 "wnd name=C image=Gone\n"
                                 "wnd name=D image=Tall\n"
                                 "image name=Back file=BACK.TGA\n"
                                 "image name=Gone file=gone.tga\n"
                                 "image name=Tall file=back.tga height=999\n"));
    MnuImage* back = mnu_FindImage("Back");
    EXPECT_EQ(mnu_ImageOf(back), nullptr) << "nothing is loaded before it is used";
    // A is opened twice on purpose. A and B should then make two uses, not three; a third would
    // never be given back, and the image would stay loaded after both closes.
    mnu_OpenWindow("A");
    mnu_OpenWindow("A");
    mnu_OpenWindow("B");
    ASSERT_NE(mnu_ImageOf(back), nullptr);
    EXPECT_STREQ(back->file, "back.tga");
    EXPECT_EQ(back->width, 16u);
    EXPECT_EQ(back->height, 8u) << "height 0 takes the file's";
    EXPECT_EQ(back->uses, 2u) << "opening an open window takes no second use";
    // Uses go from 2 to 1 here, so the image stays; closing B takes them to 0 and it goes.
    mnu_CloseWindow("A");
    EXPECT_NE(mnu_ImageOf(back), nullptr);
    mnu_CloseWindow("B");
    EXPECT_EQ(mnu_ImageOf(back), nullptr);
    messages.clear();
    mnu_OpenWindow("C");
    EXPECT_TRUE(messageSeen("ERROR - [IMAGE] primative Gone could not be loaded."));
    EXPECT_TRUE(messageSeen("ERROR - [IMAGE] primative (Gone) did not load correctly."));
    // The window opens without a picture, so its image pointer can be null even though its line
    // names an image.
    EXPECT_EQ(mnu_FindWindow("C")->image, nullptr);
    mnu_OpenWindow("D");
    // The file is 16 by 8, so the 999 asked for becomes 8.
    EXPECT_EQ(mnu_FindImage("Tall")->height, 8u) << "a height past the file's is cut to it";
}

}  // namespace
