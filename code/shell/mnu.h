// mnulib, the menu library: one menu resource file read into named primitives
// (windows, colours, fonts, strings, texts, images, sprites, cursors, buttons, scroll
// bars, screens and label elements), bound by name to a table of callbacks. The
// library knows nothing of the game: every screen's meaning lies in the file and in
// the callbacks. This module holds the records, their lists, the loader, the binding
// and the destruction; mnuinput.h the screens and the input pass; mnudraw.h drawing.
//
// Positions and sizes are menu units of a virtual 800 x 600 screen. Main thread only.
#pragma once
#include <cstdarg>

#include "audio/audio_hooks.h"
#include "ghw/ghw.h"
#include "platform/types.h"

class GFont;
class GImage;
struct TextResource;

constexpr u32 MNU_NAME_SIZE = 32;
constexpr u32 MNU_LABEL_SIZE = 256;
constexpr u32 MNU_SOUND_SIZE = 24;   // 23 characters
constexpr u32 MNU_PARAM_SIZE = 30;   // 29 characters
constexpr u32 MNU_FILE_SIZE = 16;    // 15 characters
constexpr u32 MNU_BANK_SIZE = 30;    // 29 characters
constexpr i32 MNU_LAYERS = 11;       // layers 0 to 10 are drawn
constexpr i32 MNU_PRESS_COUNT = 16;  // passes a pressed button ignores the pointer
// Positions and sizes from the file are kept within this many menu units, scales within
// MNU_SCALE_LIMIT: far beyond any screen, and every screen sum stays inside 32 bits.
constexpr i32 MNU_COORD_LIMIT = 1 << 24;
constexpr f32 MNU_SCALE_LIMIT = 64.0f;

// Type codes of the list nodes.
enum : u32 {
    MNU_RGB = 1,
    MNU_FONT = 2,
    MNU_STRING = 3,
    MNU_TEXT = 4,
    MNU_WND = 5,
    MNU_IMAGE = 6,
    MNU_SPRITE = 7,
    MNU_CURSOR = 8,
    MNU_BUTTON = 9,
    MNU_SCROLLBAR = 11,
    MNU_SCREEN = 12,
    MNU_ELEMENT = 13,
};

// Button flag bits (BUTTON field 9).
enum : u32 {
    MNU_BTN_LEFT = 1,
    MNU_BTN_CENTER = 2,
    MNU_BTN_RIGHT = 4,
    MNU_BTN_ACTIVE_ON_DOWN = 8,
    MNU_BTN_TEXT_ENTRY = 16,
    MNU_BTN_NOGROUPINIT = 32,
    MNU_BTN_BROWSER = 64,
    MNU_BTN_CHECKBOX = 128,
};

// Button input bits.
enum : u32 {
    MNU_IN_PRESSED = 1,
    MNU_IN_CLICK = 2,
    MNU_IN_CHECKED = 4,
    MNU_IN_INSIDE = 16,
};

// Button and text colour states.
enum : u32 {
    MNU_STATE_NORMAL = 0,
    MNU_STATE_HOVER = 1,
    MNU_STATE_PRESSED = 2,  // also: the selected group member, a checked box
    MNU_STATE_DISABLED = 3,
};

constexpr u32 MNU_DEPENDANT = 0x80000000u;  // group word: a dependant of the group

// Text alignment codes: 0-2 one line, 3-5 wrapped.
enum : u32 {
    MNU_ALIGN_LEFT = 0,
    MNU_ALIGN_CENTER = 1,
    MNU_ALIGN_RIGHT = 2,
    MNU_ALIGN_MULTI_LEFT = 3,
    MNU_ALIGN_MULTI_CENTER = 4,
    MNU_ALIGN_MULTI_RIGHT = 5,
};

// Screen entry types.
enum : u32 {
    MNU_ENTRY_WINDOW = 0,
    MNU_ENTRY_MUSICVAR = 1,
    MNU_ENTRY_CURSOR = 3,
    MNU_ENTRY_SCROLL = 4,
    MNU_ENTRY_INITDATA = 5,
    MNU_ENTRY_INITGROUP = 6,
    MNU_ENTRY_CODEPUMP = 7,
    MNU_ENTRY_UNINITDATA = 8,
};

// Every callback of the table: a button's activate, hover-in and hover-out functions
// (the button, 0 to query its state or the row's value for a click), a scroll bar's
// function (the bar, -1 for the item count or its position), an INITDATA, UNINITDATA
// entry's function (the screen entry, 0) and a CODEPUMP's (null, 0).
typedef i32 (*MnuHandler)(void* subject, i32 value);
// Text-entry enter and escape functions.
typedef void (*MnuTextFn)();
// The sound function: plays the named sound of the menu's sound bank.
typedef void (*MnuSoundFn)(const char* name, SndTrigBank* bank);
// Called with each message of the library (tests, the content tool).
typedef void (*MnuMessageFn)(const char* text);

struct MnuList;
typedef void (*MnuDestroyFn)(void* record);

struct MnuListNode {
    MnuListNode* next;
    MnuListNode* prev;
    MnuList* owner;
    char name[MNU_NAME_SIZE];
    void* record;
    u32 type;
    MnuDestroyFn destroy;  // may be null; called with the record before it is freed
};

struct MnuList {
    MnuListNode* first;
    MnuListNode* last;
    u32 count;
};

struct MnuImage;

struct MnuWindow {
    char name[MNU_NAME_SIZE];
    char imageName[MNU_NAME_SIZE];
    MnuImage* image;  // the background, while open
    i32 x, y;
    i32 layer;
    u32 open;
    MnuList children;  // texts, buttons, sprites and scroll bars (records of the kind lists)
};

struct MnuColor {
    char name[MNU_NAME_SIZE];
    i32 red, green, blue;
};

struct MnuFont {
    char name[MNU_NAME_SIZE];
    char file[MNU_FILE_SIZE];
    // Normal, normal second, highlight, highlight second, disabled, disabled second.
    char colorNames[6][MNU_NAME_SIZE];
    u32 colors[6];
    GFont* font;
};

struct MnuString {
    char name[MNU_NAME_SIZE];
    u32 index;
    char* text;
    i32 hotOffset;  // -1: no hot key
};

struct MnuText {
    char name[MNU_NAME_SIZE];
    char stringName[MNU_NAME_SIZE];
    char fontName[MNU_NAME_SIZE];
    char windowName[MNU_NAME_SIZE];
    MnuString* string;
    MnuFont* font;
    char* text;
    u32 length;  // the string's length, or a text-entry field's buffer size
    MnuTextFn escape;
    MnuTextFn enter;
    i32 x, y, width, height;
    f32 scale;
    i32 fixed;  // field 11 as 16.16
    u32 alignment;
    u32 colorState;
    u32 entryActive;
    u32 entryRegistered;
    u32 displayOnly;  // registered to show a text the player may not type into
    u32 skipLines;
    u32 missing;  // names tried and not found (MNU_MISSING_*), so each is looked up once
};

struct MnuImage {
    char name[MNU_NAME_SIZE];
    char file[MNU_FILE_SIZE];
    u32 width, height;
    u32 flags;   // material flags
    u32 frames;  // at least 1
    GImage* image;
    u32 uses;
    u32 serial;  // the GImage's registry serial
};

struct MnuSprite {
    char name[MNU_NAME_SIZE];
    char windowName[MNU_NAME_SIZE];
    char imageName[MNU_NAME_SIZE];
    MnuImage* image;
    i32 x, y;
    i32 delay;  // passes per frame step
    i32 counter;
    i32 frame;
};

struct MnuCursor {
    char name[MNU_NAME_SIZE];
    char spriteName[MNU_NAME_SIZE];
    MnuSprite sprite;  // the private copy; its name is empty until made
    i32 x, y;          // the pointer
    i32 hotX, hotY;
    u32 missing;       // the named sprite was not found
};

struct MnuScrollBar;

struct MnuButton {
    char name[MNU_NAME_SIZE];
    char windowName[MNU_NAME_SIZE];
    char imageName[MNU_NAME_SIZE];
    char labelName[MNU_NAME_SIZE];
    char fontName[MNU_NAME_SIZE];
    char activateName[MNU_NAME_SIZE];
    char hoverInName[MNU_NAME_SIZE];
    char hoverOutName[MNU_NAME_SIZE];
    char pressSound[MNU_SOUND_SIZE];
    char hoverInSound[MNU_SOUND_SIZE];
    char hoverOutSound[MNU_SOUND_SIZE];
    char param1[MNU_PARAM_SIZE];
    char param2[MNU_PARAM_SIZE];
    MnuHandler activate;
    MnuHandler hoverIn;
    MnuHandler hoverOut;
    i32 value;  // the callback row's value
    MnuImage* image;
    MnuString* string;
    MnuFont* font;
    char label[MNU_LABEL_SIZE];
    MnuScrollBar* scrollBar;
    i32 stateIndex;  // set by the callbacks for element labels
    i32 x, y;
    u32 flags;
    f32 labelScale;
    i32 fixed;  // field 14 as 16.16
    i32 pressCount;
    u32 state;
    u32 input;
    u32 laidOut;
    i32 hit[4];  // left, top, right, bottom, relative to the window
    u32 hotKey;  // upper case; 27 for an ESCAPECB, 13 for an ENTERCB
    i32 underlineX;
    i32 underlineWidth;
    u32 group;
    u32 missing;
};

constexpr u32 MNU_MISSING_IMAGE = 1;
constexpr u32 MNU_MISSING_FONT = 2;
constexpr u32 MNU_MISSING_STRING = 4;
constexpr u32 MNU_MISSING_LABEL = 8;

struct MnuScrollBar {
    char name[MNU_NAME_SIZE];
    char windowName[MNU_NAME_SIZE];
    char keptName[MNU_NAME_SIZE];
    MnuHandler scroll;
    u32 hidden;
    i32 trough[4];  // left, top, right, bottom
    u32 frameColor;
    i32 thumb[4];  // x, y, width, height
    u32 thumbColor;
    i32 highest;
    i32 visible;
    i32 position;
    u32 horizontal;
    i32 grabHalfSpan;
    f32 step;  // menu units per item
    u32 dragging;
};

struct MnuScreenEntry {
    char screen[MNU_NAME_SIZE];
    u32 type;
    char target[MNU_NAME_SIZE];  // field 3: the window, cursor or scroll bar; a callback's name
    i32 number;                  // field 3 as a number: MUSICVAR, INITGROUP
    char buttonName[MNU_NAME_SIZE];  // INITGROUP: the button to select
    char firstButton[MNU_NAME_SIZE];
    char secondButton[MNU_NAME_SIZE];
    char data[MNU_PARAM_SIZE];  // INITDATA, UNINITDATA
    f32 seconds;                // CODEPUMP
    char scrollName[MNU_NAME_SIZE];  // SCROLL: the callback's name
    char scrollText[MNU_NAME_SIZE];  // SCROLL field 10
    i32 visible;
    u32 thumbColor, frameColor;
    MnuHandler function;  // INITDATA, CODEPUMP, UNINITDATA
    MnuHandler scroll;
};

struct MnuElement {
    char name[MNU_NAME_SIZE];
    u32 kind;  // always 0
    i32 index;
    char stringName[MNU_NAME_SIZE];
};

struct MnuAction {
    char name[MNU_NAME_SIZE];  // empty: the end of the table
    MnuHandler handler;
    i32 value;
};

// The library's run-time state.
struct MnuLibState {
    i32 width, height;  // the real screen
    f32 toScreenX, toScreenY, toMenuX, toMenuY;
    GhwCaps caps;
    u32 inputPasses, drawPasses;
    MnuCursor* cursor;
    MnuHandler pump;
    u32 pumpInterval;  // milliseconds
    u32 pumpDue;
    MnuText* entry;  // the active text-entry field
    u32 keyLock, inputLock;
    u32 destroyed;  // raised by mnu_Destroy, lowered at the start of each input pass
    u32 epoch;      // counts loads, destructions and screen changes
    u32 destroys;   // counts destructions
    i32 blink, blinkPeriod;
    MnuSoundFn sound;
    char pressSound[MNU_SOUND_SIZE];
    char hoverInSound[MNU_SOUND_SIZE];
    char hoverOutSound[MNU_SOUND_SIZE];
    char newPageSound[MNU_SOUND_SIZE];
    char bankName[MNU_BANK_SIZE];
    u32 bankPresent;
    SndTrigBank bank;
    TextResource* strings;
};
extern MnuLibState mnu_State;

extern MnuList mnu_Windows;
extern MnuList mnu_Colors;
extern MnuList mnu_Fonts;
extern MnuList mnu_Strings;
extern MnuList mnu_Texts;
extern MnuList mnu_Images;
extern MnuList mnu_Sprites;
extern MnuList mnu_Cursors;
extern MnuList mnu_Buttons;
extern MnuList mnu_ScrollBars;
extern MnuList mnu_Screens;
extern MnuList mnu_Elements;

// Stores the screen size and its factors, reads the device's capabilities and centres
// the mouse pointer. 1.
int mnu_Init(i32 width, i32 height);
// 1 when the file opened, else 0 (after a message). Any earlier primitives are
// destroyed first.
int mnu_Load(const char* name);
void mnu_RegisterCallbacks(const MnuAction* table);
void mnu_SetSoundFunction(MnuSoundFn function);
// Destroys every primitive; an input pass in progress stops at its next check.
void mnu_Destroy();

// The library's messages: to the message hook when one is set, and to "mnulib.log" when
// GUNSHIP_DEBUG is set.
void mnu_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void mnu_SetMessageHook(MnuMessageFn hook);

// Lookups by name (without case; the first in file order). Each logs a miss; "NULL"
// finds no window, font, string or image, without a message.
MnuWindow* mnu_FindWindow(const char* name);
MnuColor* mnu_FindColor(const char* name);
MnuFont* mnu_FindFont(const char* name);
MnuString* mnu_FindString(const char* name);
MnuText* mnu_FindText(const char* name);
MnuImage* mnu_FindImage(const char* name);
MnuSprite* mnu_FindSprite(const char* name);
MnuCursor* mnu_FindCursor(const char* name);
MnuButton* mnu_FindButton(const char* name);
MnuScrollBar* mnu_FindScrollBar(const char* name);
// The first entry of the screen.
MnuScreenEntry* mnu_FindScreen(const char* name);
// The string named by the first ELEMENT line of that name and index, else the string
// of that name.
MnuString* mnu_FindElementString(const char* name, i32 index);
// 1 and the colour word (red x 65536 + green x 256 + blue), or 0.
int mnu_ColorByName(const char* name, u32* out);
u32 mnu_ColorWord(const MnuColor* color);

// The same lookups without a message.
MnuWindow* mnu_QuietFindWindow(const char* name);
MnuFont* mnu_QuietFindFont(const char* name);
MnuString* mnu_QuietFindString(const char* name);
MnuImage* mnu_QuietFindImage(const char* name);
MnuString* mnu_QuietFindElementString(const char* name, i32 index);

// Images: pixels loaded on first use into a GImage.
void mnu_LoadImagePixels(MnuImage* image);
// The image's GImage, or null while it is not loaded (or the graphics layer destroyed it).
GImage* mnu_ImageOf(MnuImage* image);
// The IMAGE list's destroy function: frees the GImage.
void mnu_DestroyImageRecord(void* record);
// Loads when needed and takes one use: 1, or 0 after a message.
int mnu_UseImage(MnuImage* image);
void mnu_ReleaseImage(MnuImage* image);

// Lists.
MnuListNode* mnu_ListAdd(MnuList* list, const char* name, void* record, u32 type, MnuDestroyFn destroy);
MnuListNode* mnu_ListFind(MnuList* list, const char* name);
// Frees the node only: 1, or 0 when absent.
int mnu_ListRemove(MnuList* list, const char* name);
// Frees every node and clears the head; the records stay.
void mnu_ListFree(MnuList* list);
// Calls each node's destroy function, frees record and node; gives how many.
u32 mnu_ListDestroy(MnuList* list);
u32 mnu_ListCount(const MnuList* list);

// Parses the words of the fields as the loader does (the content tool shares them).
u32 mnu_ParseAlignment(const char* words);
u32 mnu_ParseButtonFlags(const char* words);
// 1 and the value when the word names a material flag (without case), else 0.
int mnu_ImageFlagWord(const char* word, u32* value);
u32 mnu_ParseImageFlags(const char* words);
// The entry type of a SCREEN type word (without case); unknown words give WINDOW and 0.
int mnu_ScreenEntryType(const char* word, u32* type);
