// The command table: one KeyBinding row per way of producing a game command from a key,
// a mouse button or wheel step, a joystick button or axis, or mouse motion. Rows 0-102
// hold the declared bindings, the rest are empty; the start-up sorts the table so that
// the row of command n is row n wherever the table has one, and every other part of the
// game addresses rows by index. The mission start builds the per-mission lists of rows
// that the input pass walks every tick. Main thread only.
#pragma once
#include "platform/types.h"

constexpr u32 INPUT_COMMAND_ROWS = 512;
constexpr u32 INPUT_DECLARED_ROWS = 103;
constexpr u32 INPUT_DISPLAY_NAME = 32;
constexpr u32 INPUT_CONSOLE_NAME = 35;

// Row flags.
constexpr u32 INPUT_FLAG_GAMEPLAY = 0x1;        // refused while dead, paused or at the game-over screen
constexpr u32 INPUT_FLAG_CONTINUOUS = 0x4;      // every tick while held, never by a press event
constexpr u32 INPUT_FLAG_SINGLE_PLAYER = 0x10;  // refused in a networked game
constexpr u32 INPUT_FLAG_ANALOG = 0x20;         // driven by mouse motion or a joystick axis
constexpr u32 INPUT_FLAG_ALT = 0x80;            // held-key matching only while Alt is down
constexpr u32 INPUT_FLAG_CTRL = 0x100;          // key-press matching only while Ctrl is held
constexpr u32 INPUT_FLAG_REVERSE = 0x200;       // Shift cycles the command in reverse
constexpr u32 INPUT_FLAG_NO_COUNTDOWN = 0x400;  // refused while the start countdown runs
constexpr u32 INPUT_FLAG_BINDABLE = 0x800;      // the player may rebind it; kept in profiles
constexpr u32 INPUT_FLAG_AXIS0 = 0x1000;        // joystick axis a: INPUT_FLAG_AXIS0 << a
constexpr u32 INPUT_FLAG_AXES = 0xFF000;
constexpr u32 INPUT_FLAG_COLLECTIVE_AXIS = 0x4000;  // axis 2
constexpr u32 INPUT_FLAG_RUDDER_AXIS = 0x8000;      // axis 3
constexpr u32 INPUT_FLAG_LOOK_TURN = 0x100000;      // horizontal mouse motion
constexpr u32 INPUT_FLAG_LOOK_PITCH = 0x200000;     // vertical mouse motion
constexpr u32 INPUT_FLAG_LOOK = INPUT_FLAG_LOOK_TURN | INPUT_FLAG_LOOK_PITCH;

// Primary and modifier mouse inputs: the mouse manager's button bits and the wheel.
constexpr u16 INPUT_MOUSE_LEFT = 1;
constexpr u16 INPUT_MOUSE_RIGHT = 2;
constexpr u16 INPUT_MOUSE_MIDDLE = 16;
constexpr u16 INPUT_MOUSE_WHEEL_UP = 1024;
constexpr u16 INPUT_MOUSE_WHEEL_DOWN = 2048;

// Joystick buttons are 1-based virtual buttons: 1-128 the device's, 129-144 the four
// hats' directions (129-132 the first hat's up, down, left, right).
constexpr u32 INPUT_JOY_BUTTONS = 144;
constexpr u32 INPUT_JOY_FIRST_HAT = 129;
constexpr u32 INPUT_JOY_LAST_FIRST_HAT = 132;

// Key-help categories.
enum InputCategory {
    INPUT_CAT_NULL = 0,
    INPUT_CAT_SYSTEM,
    INPUT_CAT_WEAPONS,
    INPUT_CAT_CAMERA,
    INPUT_CAT_MAP,
    INPUT_CAT_COMMUNICATIONS,
    INPUT_CAT_SERVER,
    INPUT_CAT_ZENTREL,
    INPUT_CAT_VON,
    INPUT_CAT_CHEAT,
    INPUT_CAT_MOVEMENT,
    INPUT_CAT_DEBUG,
};

struct KeyBinding {
    i16 id;  // the command produced; 0 = empty row
    u32 flags;
    u8 category;                           // key-help heading; 0 = not listed
    u16 key;                               // Windows virtual-key code; 0 = none
    u16 mouse;                             // INPUT_MOUSE_*; 0 = none
    u8 joy;                                // 1-based virtual joystick button; 0 = none
    u16 modKey;                            // must be held for the row to match; 0 = none
    u16 modMouse;                          // mouse button mask that must be held
    u8 modJoy;                             // joystick button that must be held
    char displayName[INPUT_DISPLAY_NAME];  // shown without a key-help text; begins with "!"
    char consoleName[INPUT_CONSOLE_NAME];  // typed on the command line; may be empty
};

// The table, in declared order until input_SortBindings runs.
extern KeyBinding input_CommandTable[INPUT_COMMAND_ROWS];

// Rows of the table, by index, in the order the input pass walks them.
struct InputRowList {
    u16 rows[INPUT_COMMAND_ROWS];
    u32 count;
};
extern InputRowList ContinuousList;
extern InputRowList MouseList;
extern InputRowList JoystickList;
// The joystick axis flags in use this mission.
extern u32 EnabledAxisMask;

// The table as declared: rows 0-102 with their default bindings, the rest empty.
void input_RestoreCommandTable();
// Start-up ordering: for n = 0..511, a row whose id is below 512 and not n gives way to
// the first row (from index 0) whose id is n.
void input_SortBindings();
// The mission's lists and axis mask from the table and the control options: the
// throttle and rudder options enable the collective and rudder axes, and without the
// hat option the rows on the first hat's directions are left out of the joystick list.
void input_BuildBindingLists(u32 throttleOn, u32 rudderOn, u32 hatOn);
// 1 while the row's primary key is down, its primary mouse mask has a held button, or
// its primary joystick button is down; 0 for an index outside the table.
u32 input_IsCommandKeyDown(u32 row);

// --- matching ---

// Hold counters: one per virtual key (0-255) and per joystick virtual button (1-144),
// aged by game tick at the start of each keyboard pass: +3 a tick while held (keys
// up to 255, buttons up to 511), 0 once released.
extern u8 input_KeyHoldCounters[256];
extern u16 input_JoyHoldCounters[INPUT_JOY_BUTTONS + 1];
extern u32 input_HoldAgedTick;
// Ages the counters by the ticks since the last ageing (nothing when none passed).
void input_AgeHoldCounters(u32 tick);

// Set while the in-game mouse is captured (relative motion); the motion pass reads
// the mouse only then.
extern u32 input_RelativeMouse;

// Key-press matching of one key event word (key_GetKeyEvent): the first row (by index)
// whose primary key is the event's, that is not continuous and whose Ctrl flag the
// event satisfies, queued with bit 31 while Shift is down and p2 = the key's hold
// counter. 1 when it queued.
u32 input_MatchKeyPress(u32 event, u32 tick);
// Every row of ContinuousList whose key is down (and Alt, for Alt rows), p2 = 4 x the
// key's hold counter.
void input_PollHeldKeys(u32 tick);
// The tick's mouse motion through the look rows and the held mouse buttons.
void input_PollMouseMotion(u32 tick);
u32 input_MatchMouseLook(u32 row, u32 tick, i32 mx, i32 my);
// One mouse manager event (KEY_MOUSE_* press or wheel code) against a row.
u32 input_MatchMouseBinding(u32 event, u32 row, u32 tick, i32 p1, i32 p2, i32 p3, u32 continuousPass);
// The joystick rows, after a joy_Poll.
void input_PollJoystickBindings(u32 tick);
u32 input_MatchJoyAxis(u32 row, u32 tick);
u32 input_MatchJoyButton(u32 row, u32 tick);
// The mouse scale in 16.16 for a tick's motion: mouse scale x 2048, or while the scope
// view is up 4.0 + (scope scale / 16) x (2d / size)^2.
i32 input_MouseMotionScale(i32 dx, i32 dy);
