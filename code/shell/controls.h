// Stored bindings and the default binding set. A player's bindings of the user-bindable
// commands are kept in the profile as StoredBinding entries (the same 60-byte layout as
// in "def_keys.bin") and written into the command table before a single-player start.
// The default set, which new profiles start from, is read from "def_keys.bin" at
// start-up or, without that file, built from the command table. Main thread only.
#pragma once
#include "platform/types.h"
#include "shell/input.h"

constexpr u32 CONTROLS_BINDING_SIZE = 60;
// Stored bindings a profile has room for.
constexpr u32 CONTROLS_MAX_BINDINGS = 175;
constexpr u32 CONTROLS_CONSOLE_NAME = 34;  // 33 characters and a zero
constexpr u32 CONTROLS_TEXT = 128;

// StoredBinding layout (little-endian): 0 command id (i16), 2 zero (2 bytes), 4 row index
// (i32), 8 flags, 12 key-help category, 16 key, 18 modifier key, 20 mouse, 22 modifier
// mouse (u16 each), 24 joystick button, 25 modifier joystick button (u8 each), 26 console
// name (34 bytes, zero-terminated).
struct StoredBinding {
    i16 id;
    i32 row;
    u32 flags;
    i32 category;
    u16 key;
    u16 modKey;
    u16 mouse;
    u16 modMouse;
    u8 joy;
    u8 modJoy;
    char consoleName[CONTROLS_CONSOLE_NAME];
};

extern StoredBinding controls_DefaultKeys[CONTROLS_MAX_BINDINGS];
extern u32 controls_DefaultKeyCount;

// One entry from its 60 bytes, as they stand; and back (the text zero-filled after its
// end, the two spare bytes zero).
void controls_DecodeBinding(const u8* bytes, StoredBinding* out);
void controls_EncodeBinding(const StoredBinding* binding, u8* bytes);
// What the game relies on in an entry read from outside: the console name ends inside
// its field, keys are virtual-key codes (1..254) and joystick buttons are virtual
// buttons (1..144); anything else reads as no input.
void controls_CheckBinding(StoredBinding* binding);
// A binding count read from outside, as the game uses it: 0..175.
u32 controls_CheckCount(i32 count);

// Start-up: the default set from "def_keys.bin" (a plain file beside the game) when it
// can be read whole, else from the command table. 1 when the file gave it.
i32 controls_LoadDefaultKeys();
// The default set from the command table: every user-bindable row in row order, at most
// 175.
void controls_BuildDefaultKeys();
// The default set from the bytes of a "def_keys.bin": 8 header bytes (not checked), then
// one profile record, of which the binding count and the bindings are used. 1, or 0 when
// the bytes are too few to hold the record (the set is then left as it was).
i32 controls_ReadDefaultKeys(const u8* data, u32 size);

// The command-table row a stored binding may be written into: its row index inside the
// table, holding the same command, user-bindable; else null.
KeyBinding* controls_BindingRow(const StoredBinding* binding);
// Writes the current profile's stored bindings into the command table: each valid
// binding's flags and six inputs into its row.
void controls_ApplyProfileBindings();

// The key text of a binding into out (size bytes): "Ctrl-", "Alt-", "Shift-" and the
// key's name when it has a key, then " *" for a command that Shift reverses.
void controls_FormatKey(const StoredBinding* binding, char* out, u32 size);
// The name of a binding's mouse input (left, right, middle, wheel up, wheel down), then
// " *" for a command that Shift reverses.
void controls_FormatMouse(const StoredBinding* binding, char* out, u32 size);

// ---- the controls screen ----------------------------------------------------------------------
// The key list of the user-bindable commands with their inputs, shown a page at a time
// on the buttons prefix+0.. (the key, mouse or joystick page, or the binding map page
// with the modifiers), and the capture of a new input for a row. The list shows the
// current profile's stored bindings; an input taken elsewhere is moved, a fixed
// binding's input is refused.

constexpr u32 CONTROLS_KEY_ROWS = 175;

// The waiting flags of a row.
enum ControlsWait {
    CONTROLS_WAIT_KEY = 0,
    CONTROLS_WAIT_MOUSE,
    CONTROLS_WAIT_MOD_KEY,
    CONTROLS_WAIT_MOD_MOUSE,
    CONTROLS_WAIT_JOY,
    CONTROLS_WAIT_MOD_JOY,
    CONTROLS_WAIT_AXIS,
    CONTROLS_WAITS
};

struct KeyListRow {
    i16 id;
    u32 flags;
    i32 category;
    u16 key, modKey, mouse, modMouse;
    u8 joy, modJoy;
    i32 row;      // the command-table row
    u32 stored;   // the profile's stored binding the row shows
    char name[CONTROLS_TEXT];
    char keyText[CONTROLS_TEXT];
    u8 waiting[CONTROLS_WAITS];
};

struct ControlsScreenState {
    u32 rowCount;
    i32 first;    // the first row shown
    i32 visible;  // rows a page shows
    i32 page;     // 0 keys, 1 mouse, 2 joystick
    char prefix[32];
    u32 capturing;
    u32 captureRow;
    u32 target;   // the stored index the capture assigns to
    u16 mouseInput;  // recorded by the mouse capture function
    u32 motionAxis;
    i32 mouseX, mouseY;
    i32 axes[8];  // the joystick axes when an axis capture started
};

extern KeyListRow controls_KeyList[CONTROLS_KEY_ROWS];
extern ControlsScreenState controls_Screen;

// The list from the current profile's stored bindings, sorted by category and console
// name: the row count.
u32 controls_BuildKeyList();
// Every row from its stored binding again (after an assignment), then the key page.
void controls_RefreshKeyList();
void controls_FillKeyPage(const char* prefix);
void controls_FillMapPage(const char* prefix);

// The freedom tests over the current profile's bindings (1 free, 0 taken by a fixed
// binding).
i32 controls_KeyFree(u16 key);
i32 controls_ModKeyFree(u16 key);
i32 controls_MouseFree(u16 mouse);
i32 controls_ModMouseFree(u16 mouse);
i32 controls_JoyFree(u8 button);
i32 controls_ModJoyFree(u8 button);
i32 controls_AxisFree(u32 stored, u32 axisFlags);
// The assignments to stored binding `target`: the input moves there from the others.
void controls_AssignKey(u32 target, u16 key);
void controls_AssignModKey(u32 target, u16 key);
void controls_AssignMouse(u32 target, u16 mouse);
void controls_AssignModMouse(u32 target, u16 mouse);
void controls_AssignJoy(u32 target, u8 button);
void controls_AssignModJoy(u32 target, u8 button);
// The axis flag moves to the stored binding of the command.
void controls_AssignAxis(i32 commandId, u32 axisFlag);
// The mouse capture function (installed while a mouse input is awaited).
void controls_MouseCapture(u32 code, u32 buttons);
// Ends a capture: callback, locks, waiting flags, the page.
void controls_EndCapture();

// The menu actions.
i32 initkeyremap(void* subject, i32 value);
i32 select_control(void* subject, i32 value);
i32 Input_remap(void* subject, i32 value);
i32 keylist_scroll(void* subject, i32 value);
i32 Key_listUP(void* subject, i32 value);
i32 Key_default(void* subject, i32 value);
i32 pumpctrlremap(void* subject, i32 value);
i32 Maplist_scroll(void* subject, i32 value);
i32 Map_listUP(void* subject, i32 value);
