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
