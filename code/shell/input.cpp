// The command table: the declared rows, the start-up sort and the per-mission lists.
#include "shell/input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/joy.h"
#include "core/key.h"
#include "core/sys.h"
#include "cockpit/cockpit_hooks.h"
#include "shell/gamesetup.h"
#include "shell/inputcmd.h"
#include "units/charattr.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "world/dcb.h"

// Holds the bindings and turns the state of keyboard, mouse and joystick into queued game
// commands. The table is filled at program start, sorted once so that a command's id can serve as
// its row index, and then filtered into three lists for a mission. The matching functions read
// those lists or single rows and pass each hit to input_QueueCommand with the tick and its
// amounts. Lists store row indices, so they must be rebuilt after rows move or bindings change.
// Hold counters have to be aged before the matchers that report them.
KeyBinding input_CommandTable[INPUT_COMMAND_ROWS];
InputRowList ContinuousList;
InputRowList MouseList;
InputRowList JoystickList;
u32 EnabledAxisMask = 0;

namespace {

// The declared part of a binding. It has no modifier fields, so a restored row starts without
// modifiers.
struct DeclaredRow {
    i16 id;
    const char* displayName;
    const char* consoleName;
    u8 category;
    u32 flags;
    u16 key;
    u16 mouse;
    u8 joy;
};

constexpr u16 L = INPUT_MOUSE_LEFT, R = INPUT_MOUSE_RIGHT, WU = INPUT_MOUSE_WHEEL_UP, WD = INPUT_MOUSE_WHEEL_DOWN;

// Rows 0-102 in declaration order; keys are Windows virtual-key codes.
const DeclaredRow kDeclared[INPUT_DECLARED_ROWS] = {
    {0, "!Null", "null", 0, 0x0, 0, 0, 0},
    {155, "!Look Pitch", "lookpitch", 10, 0x200C25, 0, 0, 0},
    {166, "!LookTurn", "lookturn", 10, 0x100C25, 0, 0, 0},
    {265, "!Pitch", "pitch", 10, 0x2C24, 0, 0, 0},
    {269, "!Strafe", "strafe", 10, 0x1C25, 0, 0, 0},
    {267, "!Rudder", "rudder", 10, 0x8C25, 0, 0, 0},
    {268, "!Collective", "collective", 10, 0x4C25, 0, 0, 0},
    {21, "!Escape", "escape", 1, 0x0, 27, 0, 0},                             // ESCAPE
    {401, "!1st Person", "1stPerson", 3, 0x801, 112, 0, 0},                  // F1
    {402, "!1st Person", "1stPerson", 3, 0x801, 113, 0, 0},                  // F2
    {403, "!Chase View", "Chaseview", 1, 0x800, 114, 0, 0},                  // F3
    {270, "!LookTurnLock", "lookturnLock", 10, 0xC01, 115, 0, 5},            // F4
    {405, "!Drop Camera", "dropcam", 1, 0x800, 116, 0, 0},                   // F5
    {41, "!Objectives", "Objectives", 2, 0x800, 118, 0, 0},                  // F7
    {252, "!Engine on/off", "engine_on_off", 10, 0xC01, 119, 0, 0},          // F8
    {32, "!Next Waypoint", "NextWaypoint", 4, 0x401, 120, 0, 0},             // F9
    {172, "!Targeting Mode", "Tmode_0", 2, 0x800, 121, 0, 0},                // F10
    {173, "!Target Friendlies On/Off", "Tfriendlies", 2, 0x800, 123, 0, 0},  // F12
    {2, "!Screen Shot", "PrintScreen", 1, 0x800, 145, 0, 0},                 // SCROLL
    {34, "!Pause Game", "pause", 1, 0x800, 19, 0, 9},                        // PAUSE
    {1, "!Command Promptx", "commandx", 1, 0x800, 192, 0, 0},                // grave accent
    {181, "!Cannon", "1Cannon", 2, 0x801, '1', 0, 0},
    {182, "!Rockets", "2Rockets", 2, 0x801, '2', 0, 0},
    {183, "!Stingers", "3Stingers", 2, 0x801, '3', 0, 0},
    {184, "!Hellfire", "4Hellfire", 2, 0x801, '4', 0, 0},
    {251, "!Gear up/down", "Gear_up_down", 0, 0x801, '9', 0, 0},
    {253, "!Baydoors", "bayDoors", 0, 0x801, '0', 0, 0},
    {361, "!Zoom Out", "zoomout", 4, 0x804, 189, 0, 0},        // -
    {360, "!Zoom In", "zoomin", 4, 0x804, 187, 0, 0},          // =
    {170, "!Target Lock", "TARGETLOCK", 2, 0xC01, 220, R, 2},  // backslash
    {171, "!Break Lock", "breaklock", 2, 0xC01, 8, 0, 0},      // BACK
    {263, "!Turn Left", "turn_left", 10, 0xC05, 'Q', 0, 131},
    {260, "!pitch down", "pitch_down", 10, 0xC05, 'W', 0, 0},
    {264, "!Turn Right", "turn_right", 10, 0xC05, 'E', 0, 132},
    {39, "!Recent Messages", "OldMessages", 5, 0x800, 'R', 0, 0},
    {101, "!Chat", "talk", 5, 0x800, 'T', 0, 0},
    {100, "!Team Chat", "stalk", 5, 0x800, 'Y', 0, 0},
    {191, "!Cycle Weapon Prev", "cycleweaponP", 2, 0xE01, 219, 0, 0},  // [
    {191, "!Cycle Weapon Next", "cycleweaponN", 2, 0xC01, 221, 0, 3},  // ]
    {254, "!Set low altitude", "set_altlow", 0, 0x801, 45, 0, 0},      // INSERT
    {255, "!Set medium altitude", "set_altmed", 0, 0x801, 36, 0, 0},   // HOME
    {256, "!Set High Altitude", "set_althigh", 0, 0x801, 33, 0, 0},    // PRIOR
    {171, "!Break Lock", "breaklock", 2, 0xC01, 20, 0, 0},             // CAPITAL
    {261, "!Strafe Left", "Strafe_left", 10, 0xC05, 'A', 0, 0},
    {259, "!Pitch up", "Pitch_up", 10, 0xC05, 'S', 0, 0},
    {262, "!Strafe Right", "Strafe_right", 10, 0xC05, 'D', 0, 0},
    {251, "!Gear up/down", "Gear_up_down", 0, 0x801, 'G', 0, 0},
    {11, "!Hud Color", "hudcolor", 1, 0x0, 'H', 0, 0},
    {102, "!PlayerList", "playerlist", 1, 0x800, 'K', 0, 0},
    {140, "!Fire Weapon", "attack_1", 2, 0x801, 13, L, 1},              // RETURN
    {258, "!Inc collective", "inc_collective_", 0, 0x805, 16, 0, 129},  // SHIFT
    {254, "!Set low altitude", "set_altlow", 0, 0x801, 'Z', 0, 0},
    {255, "!Set medium altitude", "set_altmed", 0, 0x801, 'X', 0, 0},
    {256, "!Set High Altitude", "set_althigh", 0, 0x801, 'C', 0, 0},
    {253, "!Baydoors", "bayDoors", 0, 0x801, 'B', 0, 0},
    {9, "!Help Screen", "help", 0, 0x800, 191, 0, 0},                   // /
    {257, "!Dec collective", "dec_collective_", 0, 0x805, 17, 0, 130},  // CONTROL
    {271, "!Inc collective", "inc_collective_", 0, 0x805, 0, WU, 0},
    {272, "!Dec collective", "dec_collective_", 0, 0x805, 0, WD, 0},
    {144, "!Jump", "move_jump", 10, 0xC05, 32, 0, 0},             // SPACE
    {260, "!Pitch Down", "pitch_downAlt", 10, 0xC05, 38, 0, 0},   // UP
    {259, "!Pitch up Alt", "Pitch_upAlt", 10, 0xC05, 40, 0, 0},   // DOWN
    {261, "!Strafe Left", "Strafe_left", 10, 0xC05, 37, 0, 0},    // LEFT
    {262, "!Strafe Right", "Strafe_right", 10, 0xC05, 39, 0, 0},  // RIGHT
    {53, "!Null", "", 0, 0x1, 0, 0, 0},
    {54, "!Null", "", 0, 0x1, 0, 0, 0},
    {55, "!Null", "", 0, 0x1, 0, 0, 0},
    {56, "!Null", "", 0, 0x1, 0, 0, 0},
    {57, "!Punt CRC", "PuntCRC", 6, 0x0, 0, 0, 0},
    {58, "!Punt Log", "PuntLog", 6, 0x0, 0, 0, 0},
    {59, "!Scope Scale", "scopescale", 1, 0x0, 0, 0, 0},
    {44, "!Punt", "Punt", 6, 0x0, 0, 0, 0},
    {45, "!Bozo", "Bozo", 6, 0x0, 0, 0, 0},
    {47, "!Verbose", "Verbose", 1, 0x0, 0, 0, 0},
    {48, "!Save Scores", "savescores", 6, 0x0, 0, 0, 0},
    {49, "!Dual CPU", "dualcpu", 1, 0x0, 0, 0, 0},
    {50, "!Gimme", "Gimme", 2, 0x0, 0, 0, 0},
    {3, "!Exit Mission", "exit", 1, 0x0, 0, 0, 0},
    {4, "!Exit Game", "quit", 1, 0x0, 0, 0, 0},
    {5, "!Sky", "sky", 0, 0x0, 0, 0, 0},
    {10, "!Flip Mouse", "flipmouse", 1, 0x0, 0, 0, 0},
    {13, "!Restart Mission", "restart", 1, 0x0, 0, 0, 0},
    {19, "!Saturation", "saturation", 1, 0x0, 0, 0, 0},
    {20, "!Mouse Scale", "mousescale", 1, 0x0, 0, 0, 0},
    {27, "!Hud Detal", "huddetail", 1, 0x0, 0, 0, 0},
    {28, "!Tracers", "tracers", 2, 0x0, 0, 0, 0},
    {103, "!Net Delay", "netdelay", 6, 0x0, 0, 0, 0},
    {104, "!Red Talk", "talkred", 6, 0x0, 0, 0, 0},
    {105, "!Blue Talk", "talkblue", 6, 0x0, 0, 0, 0},
    {106, "!Reset Game", "resetgames", 6, 0x0, 0, 0, 0},
    {107, "!Ban", "Ban", 6, 0x0, 0, 0, 0},
    {108, "!Last Game", "LastGame", 6, 0x0, 0, 0, 0},
    {154, "!Toggle Item", "toggle_item", 0, 0x0, 0, 0, 0},
    {37, "!Briefing", "briefing", 5, 0x0, 0, 0, 0},
    {119, "!Lock Game", "lockgame", 6, 0x0, 0, 0, 0},
    {17, "!1st Person Gun View", "showgun", 2, 0x0, 0, 0, 0},
    {62, "!CoolNVG", "CoolNVG", 0, 0x0, 0, 0, 0},
    {410, "!Left", "CameraLeft", 3, 0x805, 100, 0, 0},         // NUMPAD4
    {411, "!Right", "CameraRight", 3, 0x805, 102, 0, 0},       // NUMPAD6
    {412, "!Up", "CameraUp", 3, 0x805, 104, 0, 0},             // NUMPAD8
    {413, "!Down", "CameraDown", 3, 0x805, 98, 0, 0},          // NUMPAD2
    {414, "!Zoom In", "CameraZoomIn", 3, 0x815, 103, 0, 0},    // NUMPAD7
    {415, "!Zoom Out", "CameraZoomOut", 3, 0x815, 105, 0, 0},  // NUMPAD9
};

// Truncates to size - 1 characters and always terminates: a 32-byte field keeps at most 31. The
// size must be at least 1, or the subtraction wraps.
void copyName(char* field, u32 size, const char* text) {
    size_t n = strnlen(text, size - 1);
    memcpy(field, text, n);
    field[n] = 0;
}

bool hasModifier(const KeyBinding& b) { return b.modKey || b.modMouse || b.modJoy; }

// Rows that pass `take`, those that `first` picks before the others, each group in row order.
template <typename Take, typename First>
void buildList(InputRowList* list, Take take, First first) {
    list->count = 0;
    // Pass 0 takes the rows that `first` picks and pass 1 the rest, so a row is added at most once
    // and the count cannot exceed the list's capacity. If rows 3, 5 and 9 qualify and only 5 is
    // picked first, the result is 5, 3, 9.
    for (int pass = 0; pass < 2; ++pass)
        for (u32 i = 0; i < INPUT_COMMAND_ROWS; ++i) {
            const KeyBinding& b = input_CommandTable[i];
            if (b.id == 0 || !take(b) || first(b) != (pass == 0)) continue;
            list->rows[list->count++] = static_cast<u16>(i);
        }
}

}  // namespace

void input_RestoreCommandTable() {
    // Clears modifiers and any rebinding as well as the rows past the declared ones. It also
    // undoes the sort, so code that indexes rows by command id needs input_SortBindings again.
    memset(input_CommandTable, 0, sizeof input_CommandTable);
    for (u32 i = 0; i < INPUT_DECLARED_ROWS; ++i) {
        const DeclaredRow& d = kDeclared[i];
        KeyBinding& b = input_CommandTable[i];
        b.id = d.id;
        b.flags = d.flags;
        b.category = d.category;
        b.key = d.key;
        b.mouse = d.mouse;
        b.joy = d.joy;
        copyName(b.displayName, sizeof b.displayName, d.displayName);
        copyName(b.consoleName, sizeof b.consoleName, d.consoleName);
    }
}

// The table holds its declared rows from the program's start, before any code runs.
namespace {
// The constructor's only job is the copy. The declared rows are constant data, in place before
// constructors run, so the copy does not depend on initialisation order.
struct DeclaredTable {
    DeclaredTable() { input_RestoreCommandTable(); }
} g_declared;
}  // namespace

void input_SortBindings() {
    for (i32 n = 0; n < static_cast<i32>(INPUT_COMMAND_ROWS); ++n) {
        KeyBinding& row = input_CommandTable[n];
        // Rows with ids outside the table have no home index and move only when another row needs
        // their place. Empty rows have id 0, so past index 0 they also give way to a matching row.
        if (row.id >= static_cast<i32>(INPUT_COMMAND_ROWS) || row.id == n) continue;
        for (u32 j = 0; j < INPUT_COMMAND_ROWS; ++j) {
            // The first match wins, so with duplicate ids such as 171 or 191 one row reaches its
            // index and the other stays elsewhere. Rows already in place are not disturbed,
            // because a swap touches only row n and a row whose id is n. For example, n = 1 first
            // holds id 155 and trades places with id 1 from row 20.
            if (input_CommandTable[j].id != n) continue;
            KeyBinding swap = input_CommandTable[j];
            input_CommandTable[j] = row;
            row = swap;
            break;
        }
    }
}

void input_BuildBindingLists(u32 throttleOn, u32 rudderOn, u32 hatOn) {
    // Set before the joystick list is built, since that filter reads it. With throttle and rudder
    // both off the mask is 0xF3000, and a row whose only axis is one of those is left out unless
    // it also has a button.
    EnabledAxisMask = INPUT_FLAG_AXES;
    if (!throttleOn) EnabledAxisMask &= ~INPUT_FLAG_COLLECTIVE_AXIS;
    if (!rudderOn) EnabledAxisMask &= ~INPUT_FLAG_RUDDER_AXIS;

    // Rows with modifiers go first because the mouse motion pass stops at the first look row that
    // fits; a plain row ahead of them would hide the modified one.
    buildList(
        &ContinuousList, [](const KeyBinding& b) { return (b.flags & INPUT_FLAG_CONTINUOUS) != 0; }, hasModifier);
    buildList(
        &MouseList, [](const KeyBinding& b) { return (b.flags & INPUT_FLAG_LOOK) || b.mouse; },
        [](const KeyBinding& b) { return b.modKey || b.modMouse; });
    // The order matters here too: a press is latched by the first row that uses it, so a row with
    // a held modifier must be tried before a plain row on the same button.
    buildList(
        &JoystickList,
        [hatOn](const KeyBinding& b) {
            // Drops the whole row, including any axis it may have. Only the primary button is
            // tested; a hat direction used as a modifier is unaffected.
            if (!hatOn && b.joy >= INPUT_JOY_FIRST_HAT && b.joy <= INPUT_JOY_LAST_FIRST_HAT) return false;
            return (b.flags & EnabledAxisMask) || b.joy;
        },
        [](const KeyBinding& b) { return b.modJoy || b.modKey; });
}

// Looks at primary inputs only. Modifiers are ignored, so a result of 1 does not mean that the
// binding would match.
u32 input_IsCommandKeyDown(u32 row) {
    if (row >= INPUT_COMMAND_ROWS) return 0;
    const KeyBinding& b = input_CommandTable[row];
    if (b.key && b.key < 256 && KeyDownTable[b.key]) return 1;
    if (MouseState.buttons & b.mouse) return 1;
    if (b.joy && b.joy <= INPUT_JOY_BUTTONS) {
        u32 bit = b.joy - 1u;
        if ((joy_Input.down[bit / 32] >> (bit % 32)) & 1) return 1;
    }
    return 0;
}

// --- matching ---


u8 input_KeyHoldCounters[256];
// Indexed by the 1-based button number, hence the extra element; slot 0 stays unused.
u16 input_JoyHoldCounters[INPUT_JOY_BUTTONS + 1];
u32 input_HoldAgedTick = 0;
u32 input_RelativeMouse = 0;

namespace {

constexpr u32 kShiftKey = 16, kAltKey = 18;

// Code 0 means no key and reads as up. The upper bound keeps 16-bit binding values inside the
// 256-entry table.
bool keyDown(u32 vk) { return vk && vk < 256 && KeyDownTable[vk]; }

bool joyDown(u32 button) {
    if (!button || button > INPUT_JOY_BUTTONS) return false;
    // Buttons are 1-based but bits start at 0: button 129 is bit 128, found in word 4 at bit 0.
    u32 bit = button - 1;
    return (joy_Input.down[bit / 32] >> (bit % 32)) & 1;
}

// 16.16 product through 64 bits.
i32 fxmul(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 16); }

// The row's modifier is satisfied: its modifier key is down, or its modifier mouse
// held, or it has neither.
bool mouseModifierOk(const KeyBinding& b) {
    // When a row names both a key and a mouse modifier, either one is enough. A joystick modifier
    // is not considered here.
    if (b.modKey && keyDown(b.modKey)) return true;
    if (b.modMouse && (MouseState.buttons & b.modMouse)) return true;
    return !b.modKey && !b.modMouse;
}

}  // namespace

void input_AgeHoldCounters(u32 tick) {
    u32 n = tick - input_HoldAgedTick;
    // A tick equal to or earlier than the last one changes nothing, which also keeps the unsigned
    // difference from being used after it wraps.
    if (tick <= input_HoldAgedTick || n == 0) return;
    // Ten ticks add 30. Past 200 ticks the step is fixed at 600, already above both ceilings, so a
    // very long gap cannot overflow the multiplication.
    u32 step = n > 200 ? 600 : 3 * n;
    // The sum is limited before narrowing: 250 + 30 stops at 255 instead of wrapping to 24. A key
    // that is up drops to 0 at once, and one that is down counts as held for the whole gap.
    for (u32 vk = 0; vk < 255; ++vk)
        input_KeyHoldCounters[vk] = KeyDownTable[vk] ? static_cast<u8>(std::min<u32>(input_KeyHoldCounters[vk] + step, 255)) : 0;
    for (u32 b = 1; b <= INPUT_JOY_BUTTONS; ++b)
        input_JoyHoldCounters[b] = joyDown(b) ? static_cast<u16>(std::min<u32>(input_JoyHoldCounters[b] + step, 511)) : 0;
    input_HoldAgedTick = tick;
}

u32 input_MatchKeyPress(u32 event, u32 tick) {
    u32 key = event & 0xFF;
    if (!key) return 0;
    bool ctrl = ((event >> 16) & KEY_FLAG_CTRL) != 0;
    for (u32 i = 0; i < INPUT_COMMAND_ROWS; ++i) {
        const KeyBinding& b = input_CommandTable[i];
        // Continuous rows are left to input_PollHeldKeys; matching them here as well would queue a
        // command twice for one press.
        if (b.key != key || (b.flags & INPUT_FLAG_CONTINUOUS)) continue;
        // The test works one way only: a row without the Ctrl flag still matches while Ctrl is
        // held. If both kinds share a key, the lower row index decides.
        if ((b.flags & INPUT_FLAG_CTRL) && !ctrl) continue;
        i32 id = b.id;
        // Shift travels in the sign bit, so command 191 is queued as 0x800000BF. Shift is read
        // from the live key table, whereas Ctrl comes from the event itself.
        if (keyDown(kShiftKey)) id = static_cast<i32>(static_cast<u32>(id) | 0x80000000u);
        input_QueueCommand(id, tick, 0, input_KeyHoldCounters[key], 0);
        return 1;
    }
    return 0;
}

void input_PollHeldKeys(u32 tick) {
    for (u32 n = 0; n < ContinuousList.count; ++n) {
        const KeyBinding& b = input_CommandTable[ContinuousList.rows[n]];
        // Also guards the counter lookup below, since keyDown rejects codes of 256 and above.
        // There is no early exit: several held keys each queue their command in the same tick.
        if (!keyDown(b.key)) continue;
        if ((b.flags & INPUT_FLAG_ALT) && !keyDown(kAltKey)) continue;
        input_QueueCommand(b.id, tick, 0, 4 * input_KeyHoldCounters[b.key], 0);
    }
}

i32 input_MouseMotionScale(i32 dx, i32 dy) {
    // In 16.16 a mouse scale of 32 gives 65536, which is 1.0.
    if (!subview_IsVisible()) return GameSetup.mouseScale * 2048;
    i32 d = dy;
    i64 size = SysSettings.displayHeight;
    // The larger motion sets the scale for both axes, measured against the display size along it.
    // A tie uses the vertical motion and the height.
    if (std::abs(static_cast<i64>(dx)) > std::abs(static_cast<i64>(dy))) {
        d = dx;
        size = SysSettings.displayWidth;
    }
    if (size <= 0) size = 1;
    // Yields 2d / size in 16.16: a motion of 100 on a width of 800 gives 16384, or 0.25. The
    // 64-bit steps and the clamp keep extreme motions in range.
    i64 r64 = (static_cast<i64>(d) << 32) / (size * 32768);
    i32 r = static_cast<i32>(std::clamp<i64>(r64, INT32_MIN, INT32_MAX));
    i32 a = fxmul(fxmul(GameSetup.scopeScale * 128, r), r);
    // Squaring makes direction irrelevant and lets fast motion gain more than slow. Continuing
    // with 0.25 and a scope scale of 256, a is 2048; times 32 that is 1.0, and with the base of
    // 4.0 the scale is 5.0.
    i64 scale = ((static_cast<i64>(a) * (32 << 16)) >> 16) + (4 << 16);
    return static_cast<i32>(std::clamp<i64>(scale, INT32_MIN, INT32_MAX));
}

void input_PollMouseMotion(u32 tick) {
    if (CommandMapFlag || !input_RelativeMouse || !GameSetup.mouseOn) return;
    i32 dx = MouseState.dx, dy = MouseState.dy;
    dcb* player = player_State.object;
    if (player && charattr_RecoilAttribEnabled()) {
        // The sign follows the flip option because dy is negated below only when the mouse is not
        // flipped. A kick of 5 therefore ends up as -5 in dy either way.
        if (player->place.pitch < 0x1FFFFFFFu) dy += GameSetup.flipMouse ? -player_RecoilPitchKick : player_RecoilPitchKick;
        // Cleared even when the pitch limit kept it from being applied, so a kick is not saved up
        // for a later tick.
        player_RecoilPitchKick = 0;
    }
    if (!GameSetup.flipMouse) dy = -dy;
    i32 scale = input_MouseMotionScale(dx, dy);
    // A 16.16 scale times a whole count gives whole units, rounded down, so the two amounts need
    // no further shift.
    i32 mx = fxmul(scale, dx), my = fxmul(scale, dy);
    if (mx == 0 && my == 0) return;
    // Pitch is handled before turn, and each direction feeds at most one row, the first whose
    // modifier condition holds.
    for (u32 flag : {INPUT_FLAG_LOOK_PITCH, INPUT_FLAG_LOOK_TURN})
        for (u32 n = 0; n < ContinuousList.count; ++n) {
            const KeyBinding& b = input_CommandTable[ContinuousList.rows[n]];
            if (!(b.flags & flag) || !mouseModifierOk(b)) continue;
            input_QueueCommand(b.id, tick, flag == INPUT_FLAG_LOOK_PITCH ? my : mx, 0, 0);
            break;
        }
    // No early exit here: every row with a held button and a satisfied modifier is queued, with
    // zero amounts.
    for (u32 n = 0; n < ContinuousList.count; ++n) {
        const KeyBinding& b = input_CommandTable[ContinuousList.rows[n]];
        if (!(b.mouse & MouseState.buttons) || !mouseModifierOk(b)) continue;
        input_QueueCommand(b.id, tick, 0, 0, 0);
    }
}

u32 input_MatchMouseLook(u32 row, u32 tick, i32 mx, i32 my) {
    if (row >= INPUT_COMMAND_ROWS) return 0;
    const KeyBinding& b = input_CommandTable[row];
    // Turn is tested first, so a row with both look flags receives only the horizontal amount.
    // Modifiers are not checked, and a zero motion is queued too.
    if (b.flags & INPUT_FLAG_LOOK_TURN) return input_QueueCommand(b.id, tick, mx, 0, 0), 1;
    if (b.flags & INPUT_FLAG_LOOK_PITCH) return input_QueueCommand(b.id, tick, my, 0, 0), 1;
    return 0;
}

u32 input_MatchMouseBinding(u32 event, u32 row, u32 tick, i32 p1, i32 p2, i32 p3, u32 continuousPass) {
    if (row >= INPUT_COMMAND_ROWS) return 0;
    const KeyBinding& b = input_CommandTable[row];
    bool match = false;
    // Button presses count only in the pass of the row's own kind, so a caller running both passes
    // gets one match per press. Fire Weapon, flags 0x801, answers the left button only when
    // continuousPass is 0.
    if (((b.flags & INPUT_FLAG_CONTINUOUS) != 0) == (continuousPass != 0)) {
        if (event == KEY_MOUSE_LEFT_DOWN) match = b.mouse & INPUT_MOUSE_LEFT;
        if (event == KEY_MOUSE_RIGHT_DOWN) match = b.mouse & INPUT_MOUSE_RIGHT;
        if (event == KEY_MOUSE_MIDDLE_DOWN) match = b.mouse & INPUT_MOUSE_MIDDLE;
    }
    // Wheel steps are accepted in either pass, whatever the row's continuous flag.
    if (event == KEY_MOUSE_WHEEL_FORWARD) match = b.mouse & INPUT_MOUSE_WHEEL_UP;
    if (event == KEY_MOUSE_WHEEL_BACK) match = b.mouse & INPUT_MOUSE_WHEEL_DOWN;
    if (!match) return 0;
    input_QueueCommand(b.id, tick, p1, p2, p3);
    return 1;
}

u32 input_MatchJoyAxis(u32 row, u32 tick) {
    if (row >= INPUT_COMMAND_ROWS) return 0;
    const KeyBinding& b = input_CommandTable[row];
    for (u32 axis = 0; axis < 8; ++axis) {
        // Axes are tried from 0 upwards and the first flagged one with a non-zero value is used,
        // so a row queues at most one axis command. With all of them centred the result is 0, and
        // the caller can go on to the button.
        if (!(b.flags & (INPUT_FLAG_AXIS0 << axis))) continue;
        i32 v = joy_Input.axes[axis];
        if (v == 0) continue;
        if ((axis == 1 && GameSetup.flipJoystick) || (axis == 2 && GameSetup.reverseThrottle) ||
            (axis == 3 && GameSetup.reverseRudder))
            v = v == INT32_MIN ? INT32_MAX : -v;
        input_QueueCommand(b.id, tick, v, 0, 0);
        return 1;
    }
    return 0;
}

u32 input_MatchJoyButton(u32 row, u32 tick) {
    if (row >= INPUT_COMMAND_ROWS) return 0;
    const KeyBinding& b = input_CommandTable[row];
    // Rejects button 0 and numbers above 144, which makes the counter index and the bit arithmetic
    // below valid.
    if (!joyDown(b.joy)) return 0;
    if (b.flags & INPUT_FLAG_CONTINUOUS) {
        input_QueueCommand(b.id, tick, 0, input_JoyHoldCounters[b.joy], 0);
        return 1;
    }
    u32 bit = b.joy - 1u;
    u32& latch = joy_Input.latch[bit / 32];
    // A non-continuous row fires once per press: the first match sets the latch bit and later
    // polls return 0 while it stays set. The bit belongs to the button, not the row, so other such
    // rows on that button are held back as well.
    if ((latch >> (bit % 32)) & 1) return 0;
    latch |= 1u << (bit % 32);
    input_QueueCommand(b.id, tick, 0, 0, 0);
    return 1;
}

void input_PollJoystickBindings(u32 tick) {
    if (!GameSetup.joystickOn) return;
    joy_Poll();
    for (u32 n = 0; n < JoystickList.count; ++n) {
        u32 row = JoystickList.rows[n];
        const KeyBinding& b = input_CommandTable[row];
        // As with the mouse, either of the two modifiers is enough when a row names both.
        bool tryIt = (b.modKey && keyDown(b.modKey)) || (b.modJoy && joyDown(b.modJoy)) || (!b.modKey && !b.modJoy);
        if (!tryIt) continue;
        // The mask is tested again because a row can be listed for its button while its axis is
        // switched off. An axis that queues a command takes precedence over the row's button for
        // this tick.
        if ((b.flags & EnabledAxisMask) && input_MatchJoyAxis(row, tick)) continue;
        input_MatchJoyButton(row, tick);
    }
}
