// Stored bindings, the default binding set and its file, and the bindings' texts.
#include "shell/controls.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/joy.h"
#include "core/key.h"
#include "shell/mnuinput.h"
#include "shell/keyname.h"
#include "shell/lang.h"
#include "shell/profile.h"

// Keeps command bindings in three places, the default set, the current profile's stored array and
// the live input_CommandTable, and runs the screen that edits them. The defaults come from a file
// or, failing that, from the live table, and a profile's bindings are copied onto the table rows
// they name. The screen works on controls_KeyList, a sorted view whose rows carry the index of
// their stored binding, and controls_Screen holds the page, scroll position and capture state its
// callbacks share. Input_remap starts a wait, pumpctrlremap polls the devices until an input is
// accepted or Escape is pressed, and the assign functions write the result to the profile.
// Captured changes stay in the profile until its bindings are applied to the table.
StoredBinding controls_DefaultKeys[CONTROLS_MAX_BINDINGS];
u32 controls_DefaultKeyCount = 0;

namespace {

const char kDefaultKeysFile[] = "def_keys.bin";

// Low byte first, built from single bytes, so the result depends on neither the machine's byte
// order nor the alignment of p: bytes 34 12 give 0x1234.
u16 get16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
// The top byte is made unsigned before its shift; as an int, a byte of 0x80 or more would be
// shifted into the sign bit.
u32 get32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void put16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
void put32(u8* p, u32 v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Adds text after what out already holds and cuts it to the room left. Out must hold a string
// already, hence the out[0] = 0 in the callers. With size 8 and 7 characters used, 7 + 1 < 8 fails
// and nothing is added.
void append(char* out, u32 size, const char* text) {
    size_t used = strnlen(out, size);
    if (used + 1 < size) snprintf(out + used, size - used, "%s", text);
}

// The "Keys" text of a mouse input, or null for a value that is not one input.
const char* mouseName(u32 mouse) {
    switch (mouse) {
    case INPUT_MOUSE_LEFT: return lang_GetKeyHelpText("Keys", "LBUTTON", "XXmouse 1");
    case INPUT_MOUSE_RIGHT: return lang_GetKeyHelpText("Keys", "RBUTTON", "XXmouse 2");
    case INPUT_MOUSE_MIDDLE: return lang_GetKeyHelpText("Keys", "MBUTTON", "XXmouse 3");
    case INPUT_MOUSE_WHEEL_UP: return lang_GetKeyHelpText("Keys", "MWHLUP", "XXMouse Whl Up");
    case INPUT_MOUSE_WHEEL_DOWN: return lang_GetKeyHelpText("Keys", "MWHLDN", "XXMouse Whl Dn");
    default: return nullptr;
    }
}

}  // namespace

// Reads the packed form field by field, so the struct's padding never matters. Bytes 2 and 3 are
// skipped. The name is copied raw and may lack its terminator, and key or button values may be out
// of range, so controls_CheckBinding has to follow when the bytes come from a file.
void controls_DecodeBinding(const u8* b, StoredBinding* out) {
    out->id = static_cast<i16>(get16(b));
    out->row = static_cast<i32>(get32(b + 4));
    out->flags = get32(b + 8);
    out->category = static_cast<i32>(get32(b + 12));
    out->key = get16(b + 16);
    out->modKey = get16(b + 18);
    out->mouse = get16(b + 20);
    out->modMouse = get16(b + 22);
    out->joy = b[24];
    out->modJoy = b[25];
    memcpy(out->consoleName, b + 26, CONTROLS_CONSOLE_NAME);
}

// The inverse of controls_DecodeBinding; the offsets in the two must change together. Clearing the
// record first gives the unused bytes 2 and 3 and the tail of a short name a fixed value of zero.
void controls_EncodeBinding(const StoredBinding* s, u8* b) {
    memset(b, 0, CONTROLS_BINDING_SIZE);
    put16(b, static_cast<u16>(s->id));
    put32(b + 4, static_cast<u32>(s->row));
    put32(b + 8, s->flags);
    put32(b + 12, static_cast<u32>(s->category));
    put16(b + 16, s->key);
    put16(b + 18, s->modKey);
    put16(b + 20, s->mouse);
    put16(b + 22, s->modMouse);
    b[24] = s->joy;
    b[25] = s->modJoy;
    // strnlen keeps the read inside the array when the name has no terminator.
    memcpy(b + 26, s->consoleName, strnlen(s->consoleName, CONTROLS_CONSOLE_NAME));
}

// Forces the name to end and turns an out-of-range key or button into 0, which means unbound: key
// 254 stays, 255 becomes 0. The row index is not judged here; controls_BindingRow does that when
// the binding is used.
void controls_CheckBinding(StoredBinding* s) {
    s->consoleName[CONTROLS_CONSOLE_NAME - 1] = 0;
    // The key tables and hold counters have a slot per virtual key 0..254 and per
    // joystick button 1..144.
    if (s->key > 254) s->key = 0;
    if (s->modKey > 254) s->modKey = 0;
    if (s->joy > INPUT_JOY_BUTTONS) s->joy = 0;
    if (s->modJoy > INPUT_JOY_BUTTONS) s->modJoy = 0;
}

// Limits a count from a file or profile to what the arrays hold. Negative values are taken out
// first, because as unsigned they would become huge: -1 gives 0, and a count above
// CONTROLS_MAX_BINDINGS gives that maximum.
u32 controls_CheckCount(i32 count) {
    if (count < 0) return 0;
    return count > static_cast<i32>(CONTROLS_MAX_BINDINGS) ? CONTROLS_MAX_BINDINGS : static_cast<u32>(count);
}

// Takes the defaults from input_CommandTable as it stands, so it gives true defaults only before a
// profile's bindings have been applied to the table.
void controls_BuildDefaultKeys() {
    memset(controls_DefaultKeys, 0, sizeof controls_DefaultKeys);
    controls_DefaultKeyCount = 0;
    for (u32 i = 0; i < INPUT_COMMAND_ROWS && controls_DefaultKeyCount < CONTROLS_MAX_BINDINGS; ++i) {
        const KeyBinding& b = input_CommandTable[i];
        if (!(b.flags & INPUT_FLAG_BINDABLE)) continue;
        StoredBinding& s = controls_DefaultKeys[controls_DefaultKeyCount++];
        s.id = b.id;
        // The table index, not the position in this set. Fixed rows are skipped, so the two drift
        // apart: if table row 0 is fixed and row 1 is bindable, the first entry here has row 1.
        s.row = static_cast<i32>(i);
        s.flags = b.flags;
        s.category = b.category;
        s.key = b.key;
        s.modKey = b.modKey;
        s.mouse = b.mouse;
        s.modMouse = b.modMouse;
        s.joy = b.joy;
        s.modJoy = b.modJoy;
        // At most size - 1 characters are copied into the zeroed entry, so the name stays
        // terminated.
        memcpy(s.consoleName, b.consoleName, strnlen(b.consoleName, sizeof s.consoleName - 1));
    }
}

// The data has the layout of a saved profile, a header and then one record, of which only the
// bindings are used. Null or short data returns 0 before anything is cleared, so the set in memory
// survives a refusal.
i32 controls_ReadDefaultKeys(const u8* data, u32 size) {
    if (!data || size < PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE) return 0;
    const u8* record = data + PROFILE_HEADER_SIZE;
    memset(controls_DefaultKeys, 0, sizeof controls_DefaultKeys);
    // The clamped count bounds the loop below, whatever number the file holds.
    controls_DefaultKeyCount = controls_CheckCount(static_cast<i32>(get32(record + PROFILE_BINDING_COUNT_OFFSET)));
    for (u32 i = 0; i < controls_DefaultKeyCount; ++i) {
        controls_DecodeBinding(record + PROFILE_BINDINGS_OFFSET + i * CONTROLS_BINDING_SIZE, &controls_DefaultKeys[i]);
        controls_CheckBinding(&controls_DefaultKeys[i]);
    }
    return 1;
}

// Fills the default set either way; the result only tells where it came from, 1 for the file and 0
// for the command table. The static image keeps a whole profile off the stack.
i32 controls_LoadDefaultKeys() {
    static u8 image[PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE];
    constexpr u32 size = sizeof image;
    // A file too short to hold its profile is no default set.
    if (file_Exists(kDefaultKeysFile) &&
        file_RawLoadBlock(kDefaultKeysFile, image, 0, size) == static_cast<i32>(size) &&
        controls_ReadDefaultKeys(image, size))
        return 1;
    controls_BuildDefaultKeys();
    return 0;
}

// Finds the live table row a stored binding belongs to, or null when it must be skipped. Callers
// write through the result, so the index is checked before the table is touched.
KeyBinding* controls_BindingRow(const StoredBinding* s) {
    if (!s || s->row < 0 || s->row >= static_cast<i32>(INPUT_COMMAND_ROWS)) return nullptr;
    KeyBinding* row = &input_CommandTable[s->row];
    // The rows sit where the sorted table put them; another command here means the
    // binding belongs to another table, and a fixed row (Escape) is never rebound.
    if (row->id != s->id || !(row->flags & INPUT_FLAG_BINDABLE)) return nullptr;
    return row;
}

// Copies the stored inputs and flags onto the live rows. A binding with no matching row is passed
// over, and a row that no binding names keeps what it had. Without a current profile the table is
// left alone.
void controls_ApplyProfileBindings() {
    if (!profile_Current) return;
    u32 count = controls_CheckCount(profile_Current->bindingCount);
    for (u32 i = 0; i < count; ++i) {
        const StoredBinding& s = profile_Current->bindings[i];
        KeyBinding* row = controls_BindingRow(&s);
        if (!row) continue;
        row->flags = s.flags;
        row->key = s.key;
        row->modKey = s.modKey;
        row->mouse = s.mouse;
        row->modMouse = s.modMouse;
        row->joy = s.joy;
        row->modJoy = s.modJoy;
    }
}

// Builds the text in a fixed order: Ctrl, Alt, Shift, key name, reverse mark. The modifiers appear
// only when there is a key, while the mark is added regardless, so a reversed command with no key
// reads " *".
void controls_FormatKey(const StoredBinding* s, char* out, u32 size) {
    if (!out || !size) return;
    out[0] = 0;
    if (!s) return;
    if (s->key) {
        if (s->flags & INPUT_FLAG_CTRL) append(out, size, lang_GetKeyHelpText("Keys", "Ctrl-", "XXCtrl - "));
        if (s->flags & INPUT_FLAG_ALT) append(out, size, lang_GetKeyHelpText("Keys", "Alt-", "XXAlt - "));
        // 16 is VK_SHIFT. Another modifier key is not named in this text; the map page shows
        // modKey in a column of its own.
        if (s->modKey == 16) append(out, size, lang_GetKeyHelpText("Keys", "Shift-", "XXShift - "));
        char name[CONTROLS_TEXT];
        keyname_Text(s->key, name, sizeof name);
        append(out, size, name);
    }
    if (s->flags & INPUT_FLAG_REVERSE) append(out, size, " *");
}

// Shows the main mouse input and the reverse mark. Modifiers are left out, and an unbound mouse
// gives an empty name.
void controls_FormatMouse(const StoredBinding* s, char* out, u32 size) {
    if (!out || !size) return;
    out[0] = 0;
    if (!s) return;
    if (const char* name = mouseName(s->mouse)) append(out, size, name);
    if (s->flags & INPUT_FLAG_REVERSE) append(out, size, " *");
}

// ---- the controls screen ----------------------------------------------------------------------

KeyListRow controls_KeyList[CONTROLS_KEY_ROWS];
ControlsScreenState controls_Screen;

namespace {

// An axis capture ends when an axis has moved over a quarter of its -1023..1023 range.
constexpr i64 CONTROLS_AXIS_QUARTER = 2046 / 4;

// Null without a profile; the loops below test it, so with no profile the freedom tests answer
// free and the assignments do nothing.
StoredBinding* storedBindings() { return profile_Current ? profile_Current->bindings : nullptr; }
bool fixedBinding(const StoredBinding& s) { return !(s.flags & INPUT_FLAG_BINDABLE); }
// The number of stored bindings the freedom tests look at: the list's row count, cut to the
// profile's own count so that the scan stays within the bindings in use. With 90 rows and 80
// stored bindings it is 80. It is 0 until a list has been built.
u32 scanCount() {
    u32 n = controls_Screen.rowCount;
    if (profile_Current) {
        const u32 stored = controls_CheckCount(profile_Current->bindingCount);
        if (n > stored) n = stored;
    }
    return n;
}

// An empty string stands in for a bad row, so the sort always has two strings to compare.
const char* consoleNameOfRow(i32 row) {
    return row >= 0 && row < static_cast<i32>(INPUT_COMMAND_ROWS) ? input_CommandTable[row].consoleName : "";
}

// Copies one stored binding into a list row along with its display texts. The waiting flags are
// not set here, and stored is the link back to the profile's array, which sorting the list would
// otherwise lose.
void fillRow(KeyListRow* r, const StoredBinding& s, u32 stored) {
    r->id = s.id;
    r->flags = s.flags;
    r->category = s.category;
    r->key = s.key;
    r->modKey = s.modKey;
    r->mouse = s.mouse;
    r->modMouse = s.modMouse;
    r->joy = s.joy;
    r->modJoy = s.modJoy;
    r->row = s.row;
    r->stored = stored;
    char console[CONTROLS_CONSOLE_NAME];
    // The precision stops the read before the array's last byte, so a name that fills its field
    // still gives a terminated lookup key.
    snprintf(console, sizeof console, "%.*s", static_cast<int>(CONTROLS_CONSOLE_NAME - 1), s.consoleName);
    const char* fallback =
        s.row >= 0 && s.row < static_cast<i32>(INPUT_COMMAND_ROWS) ? input_CommandTable[s.row].displayName : "";
    snprintf(r->name, sizeof r->name, "%s", lang_GetKeyHelpText("Text", console, fallback));
    controls_FormatKey(&s, r->keyText, sizeof r->keyText);
}

// Gives "" where mouseName gives null, because the results go straight into a "%s".
const char* modMouseName(u16 mouse) {
    switch (mouse) {
    case INPUT_MOUSE_LEFT: return lang_GetKeyHelpText("Keys", "LEFT", "XXLeft");
    case INPUT_MOUSE_RIGHT: return lang_GetKeyHelpText("Keys", "RIGHT", "XXRight");
    case INPUT_MOUSE_MIDDLE: return lang_GetKeyHelpText("Keys", "MIDDLE", "XXMiddle");
    case INPUT_MOUSE_WHEEL_UP: return lang_GetKeyHelpText("Keys", "MWHLUP", "XXMouse Whl Up");
    case INPUT_MOUSE_WHEEL_DOWN: return lang_GetKeyHelpText("Keys", "MWHLDN", "XXMouse Whl Dn");
    default: return "";
    }
}

// The button prefix+n, or null.
MnuButton* listButton(const char* prefix, i32 n) {
    // The control names are the prefix from the screen data and a number: "key" and 4 would look
    // up "key4". The extra 8 bytes leave room for the digits.
    char name[MNU_NAME_SIZE + 8];
    snprintf(name, sizeof name, "%s%i", prefix, n);
    MnuListNode* node = mnu_ListFind(&mnu_Buttons, name);
    return node ? static_cast<MnuButton*>(node->record) : nullptr;
}

void setLabel(MnuButton* b, const char* text) { snprintf(b->label, sizeof b->label, "%s", text ? text : ""); }

// Looks the text control up first, so a layout without a control for this row is simply passed
// over.
void showRowName(const char* prefix, i32 n, const char* text) {
    char name[MNU_NAME_SIZE + 8];
    snprintf(name, sizeof name, "%s%i", prefix, n);
    if (mnu_ListFind(&mnu_Texts, name)) mnu_ShowTextBuffer(name, text);
}

// A grouped button shows the row's wait as its selected state.
void showWaiting(MnuButton* b, bool waiting) {
    // The old pressed look is taken off before the wait is shown, so a waiting button always ends
    // up pressed. A button without a group keeps its own state when nothing waits.
    if (b->group && b->state == MNU_STATE_PRESSED) b->state = MNU_STATE_NORMAL;
    if (waiting) b->state = MNU_STATE_PRESSED;
}

// Begins waiting for one input. Waits on the other rows are cleared first, so one row waits for
// one kind of input at a time. The callback and both locks set here stay in force until
// controls_EndCapture releases them, so every way out of a capture must go through it.
void startWait(u32 row, ControlsWait wait, bool mouse) {
    for (u32 i = 0; i < controls_Screen.rowCount; ++i) memset(controls_KeyList[i].waiting, 0, CONTROLS_WAITS);
    controls_KeyList[row].waiting[wait] = 1;
    controls_Screen.capturing = 1;
    controls_Screen.captureRow = row;
    // The list is sorted, so the row number is not the profile index: list row 3 may stand for
    // stored binding 17, and 17 is what the assignment needs.
    controls_Screen.target = controls_KeyList[row].stored;
    // Forgets input noted earlier, so that an old click cannot satisfy the new wait. The mouse
    // position saved next is the origin from which movement is measured.
    controls_Screen.mouseInput = 0;
    controls_Screen.motionAxis = 0;
    controls_Screen.mouseX = MouseState.x;
    controls_Screen.mouseY = MouseState.y;
    if (mouse) key_SetMouseCallback(controls_MouseCapture);
    mnu_SetKeyLock(1);
    mnu_SetInputLock(1);
}

// One bit per button in 32-bit words, counted from 0: button 33 is bit 1 of word 1. Bindings
// number buttons from 1, so callers subtract one.
bool joyDown(u32 button) { return (joy_Input.down[button / 32] >> (button % 32)) & 1; }

}  // namespace

// Rebuilds the list from the profile and returns its length. This also wipes the waiting flags, so
// a running capture should be ended first.
u32 controls_BuildKeyList() {
    memset(controls_KeyList, 0, sizeof controls_KeyList);
    u32 n = 0;
    StoredBinding* stored = storedBindings();
    const u32 have = profile_Current ? controls_CheckCount(profile_Current->bindingCount) : 0;
    // The length is the smallest of the default count, the profile's count and the list's
    // capacity, so an entry is read only where the profile has one. No profile gives an empty
    // list.
    for (u32 i = 0; stored && i < controls_DefaultKeyCount && i < CONTROLS_KEY_ROWS && i < have; ++i)
        fillRow(&controls_KeyList[n++], stored[i], i);
    // By category, then by console name; equal rows keep their order.
    for (u32 i = 1; i < n; ++i) {
        // An insertion sort. The row is copied out first because the shifts below overwrite its
        // place.
        KeyListRow r = controls_KeyList[i];
        u32 j = i;
        while (j > 0) {
            const KeyListRow& p = controls_KeyList[j - 1];
            const int c = p.category != r.category ? (p.category < r.category ? -1 : 1)
                                                   : strcasecmp(consoleNameOfRow(p.row), consoleNameOfRow(r.row));
            // Stopping on equality as well is what keeps equal rows in order.
            if (c <= 0) break;
            controls_KeyList[j] = p;
            --j;
        }
        controls_KeyList[j] = r;
    }
    controls_Screen.rowCount = n;
    return n;
}

// Reloads the rows after an assignment without sorting again. An assignment changes neither
// category nor table row, so the order still holds, and captureRow and the buttons' stateIndex
// values still mean the same rows. The key page is repainted at the end.
void controls_RefreshKeyList() {
    StoredBinding* stored = storedBindings();
    if (stored) {
        for (u32 i = 0; i < controls_Screen.rowCount; ++i) {
            KeyListRow& r = controls_KeyList[i];
            if (r.stored >= CONTROLS_MAX_BINDINGS) continue;
            u8 waiting[CONTROLS_WAITS];
            memcpy(waiting, r.waiting, sizeof waiting);
            fillRow(&r, stored[r.stored], r.stored);
            memcpy(r.waiting, waiting, sizeof waiting);
        }
    }
    controls_FillKeyPage(controls_Screen.prefix);
}

void controls_FillKeyPage(const char* prefix) {
    ControlsScreenState& s = controls_Screen;
    if (!prefix) return;
    for (i32 i = 0; i < s.visible; ++i) {
        MnuButton* b = listButton(prefix, i);
        // Button i shows list row first + i: with first at 5, button 2 shows row 7.
        const i32 r = s.first + i;
        const bool have = r >= 0 && static_cast<u32>(r) < s.rowCount;
        if (!b) continue;
        if (!have) {
            setLabel(b, "");
            showRowName(prefix, i, "");
            // -1 marks a button with no row behind it, which Input_remap refuses. On a filled
            // button stateIndex is the list row to remap.
            b->stateIndex = -1;
            continue;
        }
        KeyListRow& row = controls_KeyList[r];
        char text[CONTROLS_TEXT] = "";
        bool waiting = false;
        // Page 0 shows keys, page 1 the mouse, any other page the joystick. Input_remap picks its
        // wait by the same split, so the two must agree.
        switch (s.page) {
        case 0:
            snprintf(text, sizeof text, "%s", row.keyText);
            waiting = row.waiting[CONTROLS_WAIT_KEY];
            break;
        case 1:
            snprintf(text, sizeof text, "%s", modMouseName(row.mouse));
            waiting = row.waiting[CONTROLS_WAIT_MOUSE];
            break;
        default:
            if (row.joy) lang_Format(text, sizeof text, lang_GetKeyHelpText("Keys", "JOYBUTTON", "!Button %d"), "d",
                                     "!Button %d", row.joy);
            waiting = row.waiting[CONTROLS_WAIT_JOY];
            break;
        }
        setLabel(b, text);
        showRowName(prefix, i, row.name);
        b->stateIndex = r;
        showWaiting(b, waiting);
    }
}

// Shows five inputs for each row, in columns of buttons whose numbers step by ten: row 3 uses
// buttons 3, 13, 23, 33 and 43. This works for at most ten visible rows, since an eleventh would
// reuse the first button of the next column.
void controls_FillMapPage(const char* prefix) {
    ControlsScreenState& s = controls_Screen;
    if (!prefix) return;
    for (i32 i = 0; i < s.visible; ++i) {
        const i32 r = s.first + i;
        const bool have = r >= 0 && static_cast<u32>(r) < s.rowCount;
        KeyListRow* row = have ? &controls_KeyList[r] : nullptr;
        char text[5][CONTROLS_TEXT] = {};
        if (row) {
            snprintf(text[0], sizeof text[0], "%s", row->keyText);
            if (row->modKey) keyname_Text(row->modKey, text[1], sizeof text[1]);
            snprintf(text[2], sizeof text[2], "%s", modMouseName(row->modMouse));
            if (row->joy) snprintf(text[3], sizeof text[3], "%d", row->joy);
            if (row->modJoy) snprintf(text[4], sizeof text[4], "%d", row->modJoy);
        }
        // In the order of the text array above; the index k ties text, wait and button column
        // together.
        static const ControlsWait waits[5] = {CONTROLS_WAIT_KEY, CONTROLS_WAIT_MOD_KEY, CONTROLS_WAIT_MOD_MOUSE,
                                              CONTROLS_WAIT_JOY, CONTROLS_WAIT_MOD_JOY};
        for (int k = 0; k < 5; ++k) {
            MnuButton* b = listButton(prefix, i + 10 * k);
            if (!b) continue;
            setLabel(b, text[k]);
            b->stateIndex = have ? r : -1;
            showWaiting(b, row && row->waiting[waits[k]]);
        }
        showRowName(prefix, i, row ? row->name : "");
    }
}

// ---- freedom tests ----

i32 controls_KeyFree(u16 key) {
    // Only a fixed binding can refuse a key. One held by a bindable command counts as free,
    // because controls_AssignKey takes it away from that command.
    StoredBinding* b = storedBindings();
    for (u32 i = 0, n = scanCount(); b && i < n; ++i)
        if (fixedBinding(b[i]) && (b[i].key == key || b[i].modKey == key)) return 0;
    return 1;
}

// A modifier may be shared, so a key that already serves as one is accepted at once. Otherwise a
// fixed binding using it as its main key refuses it. The first match in stored order decides.
i32 controls_ModKeyFree(u16 key) {
    StoredBinding* b = storedBindings();
    for (u32 i = 0, n = scanCount(); b && i < n; ++i) {
        if (b[i].modKey == key) return 1;
        if (fixedBinding(b[i]) && b[i].key == key) return 0;
    }
    return 1;
}

// Stricter than the key test: bindable commands refuse too. An input is taken if it modifies any
// binding or is some binding's main input with no modifier. Left on its own blocks left; Ctrl with
// left does not. The target is scanned as well, so clicking the plain button it already has leaves
// the wait running.
i32 controls_MouseFree(u16 mouse) {
    StoredBinding* b = storedBindings();
    for (u32 i = 0, n = scanCount(); b && i < n; ++i) {
        const StoredBinding& s = b[i];
        if (s.modMouse & mouse) return 0;
        if (!s.modMouse && !s.modKey && !(s.flags & (INPUT_FLAG_ALT | INPUT_FLAG_CTRL)) && (s.mouse & mouse)) return 0;
    }
    return 1;
}

// The rule of controls_ModKeyFree, tested by bit because mouse values are masks.
i32 controls_ModMouseFree(u16 mouse) {
    StoredBinding* b = storedBindings();
    for (u32 i = 0, n = scanCount(); b && i < n; ++i) {
        if (b[i].modMouse & mouse) return 1;
        if (fixedBinding(b[i]) && (b[i].mouse & mouse)) return 0;
    }
    return 1;
}

// Only fixed bindings count. Their modifier button is refused, and their main button only if it
// works without a modifier.
i32 controls_JoyFree(u8 button) {
    StoredBinding* b = storedBindings();
    for (u32 i = 0, n = scanCount(); b && i < n; ++i) {
        const StoredBinding& s = b[i];
        if (!fixedBinding(s)) continue;
        if (s.modJoy == button) return 0;
        if (!s.modJoy && !s.modKey && s.joy == button) return 0;
    }
    return 1;
}

// A button already used as a modifier is accepted at once; otherwise a fixed binding that uses it
// alone refuses it.
i32 controls_ModJoyFree(u8 button) {
    StoredBinding* b = storedBindings();
    for (u32 i = 0, n = scanCount(); b && i < n; ++i) {
        if (b[i].modJoy == button) return 1;
        if (fixedBinding(b[i]) && !b[i].modJoy && b[i].joy == button) return 0;
    }
    return 1;
}

// An axis is refused only if a fixed binding uses it under the target's modifier key and has some
// modifier. With modKey 16 on both the answer is 0; with no modifier on the fixed one it is 1. A
// target out of range also gives 1, so the caller checks it separately.
i32 controls_AxisFree(u32 stored, u32 axisFlags) {
    StoredBinding* b = storedBindings();
    if (!b || stored >= CONTROLS_MAX_BINDINGS) return 1;
    const u16 modKey = b[stored].modKey;
    for (u32 i = 0, n = scanCount(); i < n; ++i) {
        const StoredBinding& s = b[i];
        if (fixedBinding(s) && (s.flags & axisFlags) && s.modKey == modKey && (modKey != 0 || s.modJoy != 0)) return 0;
    }
    return 1;
}

// ---- assignments ----

namespace {
// The shared body of the assignments: clearOthers runs on the other stored bindings, then
// setTarget on the chosen one, then the list is refreshed. It goes over the profile's full count,
// not just the listed rows, so a binding missing from the list gives up the input as well.
template <typename Clear, typename Set>
void assign(u32 target, Clear clearOthers, Set setTarget) {
    StoredBinding* b = storedBindings();
    if (!b || target >= CONTROLS_MAX_BINDINGS) return;
    const u32 n = controls_CheckCount(profile_Current->bindingCount);
    for (u32 i = 0; i < n; ++i)
        if (i != target) clearOthers(b[i]);
    setTarget(b[target]);
    controls_RefreshKeyList();
}
}  // namespace

// The key is removed from other commands in both roles, main and modifier. With key 75, a command
// using 75 as modKey loses that modifier but keeps its main key.
void controls_AssignKey(u32 target, u16 k) {
    assign(
        target,
        [k](StoredBinding& s) {
            if (s.key == k) s.key = 0;
            if (s.modKey == k) s.modKey = 0;
        },
        [k](StoredBinding& s) { s.key = k; });
}

// Other commands keep this key as their modifier and lose it only as a main key. The target's
// joystick and mouse modifiers are dropped in favour of the new one.
void controls_AssignModKey(u32 target, u16 k) {
    assign(
        target, [k](StoredBinding& s) { if (s.key == k) s.key = 0; },
        [k](StoredBinding& s) {
            s.modKey = k;
            s.modJoy = 0;
            s.modMouse = 0;
        });
}

void controls_AssignMouse(u32 target, u16 m) {
    assign(
        target,
        [m](StoredBinding& s) {
            if (s.mouse == m) s.mouse = 0;
            if (s.modMouse == m) s.modMouse = 0;
        },
        [m](StoredBinding& s) { s.mouse = m; });
}

// Follows the shared-modifier rule of controls_AssignModKey; the target's joystick modifier is
// dropped.
void controls_AssignModMouse(u32 target, u16 m) {
    assign(
        target, [m](StoredBinding& s) { if (s.mouse == m) s.mouse = 0; },
        [m](StoredBinding& s) {
            s.modMouse = m;
            s.modJoy = 0;
        });
}

void controls_AssignJoy(u32 target, u8 j) {
    assign(
        target,
        [j](StoredBinding& s) {
            if (s.joy == j) s.joy = 0;
            if (s.modJoy == j) s.modJoy = 0;
        },
        [j](StoredBinding& s) { s.joy = j; });
}

void controls_AssignModJoy(u32 target, u8 j) {
    assign(
        target, [j](StoredBinding& s) { if (s.joy == j) s.joy = 0; }, [j](StoredBinding& s) { s.modJoy = j; });
}

// Gives an axis to one command. It is first taken from every binding that has it, the target
// included, together with the modifier that went with it: modJoy for a joystick axis, modMouse for
// a look axis. It does not refresh the list, so the caller must.
void controls_AssignAxis(i32 commandId, u32 axisFlag) {
    StoredBinding* b = storedBindings();
    if (!b) return;
    const u32 n = controls_CheckCount(profile_Current->bindingCount);
    for (u32 i = 0; i < n; ++i) {
        if (!(b[i].flags & axisFlag)) continue;
        b[i].flags &= ~axisFlag;
        if (axisFlag & INPUT_FLAG_AXES) b[i].modJoy = 0;
        if (axisFlag & INPUT_FLAG_LOOK) b[i].modMouse = 0;
    }
    for (u32 i = 0; i < n; ++i) {
        if (b[i].id != commandId) continue;
        // Clears bits 12 to 21 before setting the new flag, so the command drops the flags it had
        // in that range: 0x5001 becomes 0x0001 and then takes axisFlag.
        b[i].flags = (b[i].flags & ~0x3FF000u) | axisFlag;
        break;
    }
}

// ---- capture ----

void controls_MouseCapture(u32 code, u32) {
    // Runs as the mouse callback during a capture and only takes notes. The decision is left to
    // pumpctrlremap, which reads mouseInput on its next run, so of several clicks in between the
    // last one counts.
    ControlsScreenState& s = controls_Screen;
    switch (code) {
    case KEY_MOUSE_LEFT_DOWN: s.mouseInput = INPUT_MOUSE_LEFT; break;
    case KEY_MOUSE_RIGHT_DOWN: s.mouseInput = INPUT_MOUSE_RIGHT; break;
    case KEY_MOUSE_MIDDLE_DOWN: s.mouseInput = INPUT_MOUSE_MIDDLE; break;
    case KEY_MOUSE_WHEEL_FORWARD: s.mouseInput = INPUT_MOUSE_WHEEL_UP; break;
    case KEY_MOUSE_WHEEL_BACK: s.mouseInput = INPUT_MOUSE_WHEEL_DOWN; break;
    case KEY_MOUSE_MOVE: {
        const i32 dx = MouseState.x - s.mouseX, dy = MouseState.y - s.mouseY;
        // The larger distance from the starting point picks the axis: -8 across and 3 down is a
        // turn. A tie, such as 5 and -5, goes to pitch.
        if (dx || dy) s.motionAxis = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy) ? INPUT_FLAG_LOOK_TURN : INPUT_FLAG_LOOK_PITCH;
        break;
    }
    default: break;
    }
}

// Undoes what startWait set up, whether an input was accepted, Escape was pressed or the screen is
// opened again. The waiting flags go before the repaint, or the button would still be drawn as
// waiting.
void controls_EndCapture() {
    ControlsScreenState& s = controls_Screen;
    s.capturing = 0;
    key_SetMouseCallback(nullptr);
    mnu_SetInputLock(0);
    mnu_SetKeyLock(0);
    if (s.captureRow < CONTROLS_KEY_ROWS) memset(controls_KeyList[s.captureRow].waiting, 0, CONTROLS_WAITS);
    s.mouseInput = 0;
    s.motionAxis = 0;
    controls_FillKeyPage(s.prefix);
}

i32 initkeyremap(void* subject, i32) {
    MnuScreenEntry* e = static_cast<MnuScreenEntry*>(subject);
    ControlsScreenState& s = controls_Screen;
    // Must come before the list is rebuilt: that wipes the waiting flags, and a capture still
    // marked as running would then hold the locks with only Escape to end it.
    if (s.capturing) controls_EndCapture();
    snprintf(s.prefix, sizeof s.prefix, "%s", e ? e->data : "");
    s.page = 0;
    s.first = 0;
    controls_BuildKeyList();
    // Nothing is painted yet. The number of visible rows comes from the scroll bar's -1 call,
    // which then fills the page.
    return static_cast<i32>(s.rowCount);
}

i32 select_control(void* subject, i32 value) {
    MnuButton* b = static_cast<MnuButton*>(subject);
    if (value == 0) return 0;
    // atoi gives 0 for text that is not a number, which selects the key page.
    controls_Screen.page = atoi(b->param1);
    controls_FillKeyPage(b->param2);
    return 0;
}

i32 keylist_scroll(void* subject, i32 value) {
    MnuScrollBar* bar = static_cast<MnuScrollBar*>(subject);
    ControlsScreenState& s = controls_Screen;
    // -1 is the set-up call: back to the top, take the bar's visible row count, paint, and return
    // the number of rows. Other values are the new first row, repainted only if it changed.
    if (value == -1) {
        bar->position = 0;
        s.first = 0;
        s.visible = bar->visible;
        controls_FillKeyPage(s.prefix);
        return static_cast<i32>(s.rowCount);
    }
    if (value != s.first) {
        s.first = value;
        controls_FillKeyPage(bar->keptName);
    }
    return 0;
}

i32 Key_listUP(void* subject, i32 value) {
    MnuButton* b = static_cast<MnuButton*>(subject);
    if (value == 0 || !b->scrollBar) return 0;
    mnu_MoveScrollBar(b->scrollBar, value);
    // The position is read back after the move instead of being worked out here, so the list and
    // the bar cannot disagree.
    controls_Screen.first = b->scrollBar->position;
    controls_FillKeyPage(b->param1);
    return 0;
}

// The map page's counterpart of keylist_scroll; here a scroll repaints even when the first row is
// unchanged.
i32 Maplist_scroll(void* subject, i32 value) {
    MnuScrollBar* bar = static_cast<MnuScrollBar*>(subject);
    ControlsScreenState& s = controls_Screen;
    if (value == -1) {
        bar->position = 0;
        s.first = 0;
        s.visible = bar->visible;
        controls_FillMapPage(s.prefix);
        return static_cast<i32>(s.rowCount);
    }
    s.first = value;
    controls_FillMapPage(bar->keptName);
    return 0;
}

i32 Map_listUP(void* subject, i32 value) {
    MnuButton* b = static_cast<MnuButton*>(subject);
    if (value == 0 || !b->scrollBar) return 0;
    mnu_MoveScrollBar(b->scrollBar, value);
    controls_Screen.first = b->scrollBar->position;
    controls_FillMapPage(b->param1);
    return 0;
}

// Writes the defaults to the live table, where they count at once, and then to the profile. With
// an empty default set the profile keeps its bindings.
i32 Key_default(void* subject, i32 value) {
    MnuButton* b = static_cast<MnuButton*>(subject);
    if (value == 0) return 0;
    for (u32 i = 0; i < controls_DefaultKeyCount && i < CONTROLS_MAX_BINDINGS; ++i) {
        const StoredBinding& d = controls_DefaultKeys[i];
        if (!(d.flags & INPUT_FLAG_BINDABLE)) continue;
        // A row index from the defaults file is checked before it is written through.
        if (d.row >= 0 && d.row < static_cast<i32>(INPUT_COMMAND_ROWS)) {
            KeyBinding& row = input_CommandTable[d.row];
            row.flags = d.flags;
            row.key = d.key;
            row.modKey = d.modKey;
            row.mouse = d.mouse;
            row.modMouse = d.modMouse;
            row.joy = d.joy;
            row.modJoy = d.modJoy;
        }
    }
    // The profile's bindings take the defaults too: the list shows them and the next
    // start applies them.
    if (profile_Current && controls_DefaultKeyCount) {
        const u32 n = controls_DefaultKeyCount < CONTROLS_MAX_BINDINGS ? controls_DefaultKeyCount : CONTROLS_MAX_BINDINGS;
        memcpy(profile_Current->bindings, controls_DefaultKeys, n * sizeof(StoredBinding));
        profile_Current->bindingCount = static_cast<i32>(n);
    }
    // A full rebuild, not a refresh, because the binding count and the stored order may both have
    // changed.
    controls_BuildKeyList();
    controls_FillKeyPage(b->param1);
    return 0;
}

// Turns a button's action value into a wait on its row. Value 1 depends on the page shown, 3 to 8
// name the kind of input directly, and other values do nothing. An empty button has stateIndex -1
// and is refused.
i32 Input_remap(void* subject, i32 value) {
    MnuButton* b = static_cast<MnuButton*>(subject);
    ControlsScreenState& s = controls_Screen;
    if (value == 0 || b->stateIndex < 0 || static_cast<u32>(b->stateIndex) >= s.rowCount) return 0;
    const u32 row = static_cast<u32>(b->stateIndex);
    switch (value) {
    case 1:
        if (s.page == 0) startWait(row, CONTROLS_WAIT_KEY, false);
        else if (s.page == 1) startWait(row, CONTROLS_WAIT_MOUSE, true);
        else startWait(row, CONTROLS_WAIT_JOY, false);
        break;
    case 3: startWait(row, CONTROLS_WAIT_KEY, true); break;
    case 4: startWait(row, CONTROLS_WAIT_MOD_KEY, false); break;
    case 5: startWait(row, CONTROLS_WAIT_MOD_MOUSE, true); break;
    case 6: startWait(row, CONTROLS_WAIT_JOY, false); break;
    case 7: startWait(row, CONTROLS_WAIT_MOD_JOY, false); break;
    case 8:
        joy_Poll();
        // The resting positions must be saved before the wait, since movement is measured from
        // here: a stick already held over does not count as moved.
        memcpy(s.axes, joy_Input.axes, sizeof s.axes);
        startWait(row, CONTROLS_WAIT_AXIS, false);
        break;
    default: return 0;
    }
    controls_FillKeyPage(s.prefix);
    return 0;
}

// One polling step of a capture, to be called repeatedly while the screen is up. A refused input
// leaves the wait running, so the player can try another.
i32 pumpctrlremap(void*, i32) {
    ControlsScreenState& s = controls_Screen;
    if (!s.capturing || s.captureRow >= s.rowCount) return 0;
    KeyListRow& row = controls_KeyList[s.captureRow];
    const u32 target = s.target;
    // Taken from the queue once for the Escape test, then used as the first event of the key loop
    // so that the key is not lost.
    const u32 first = key_GetKeyEvent();
    if ((first & 0xFF) == VK_ESCAPE) s.capturing = 0;
    if (s.capturing) {
        if (row.waiting[CONTROLS_WAIT_KEY]) {
            // Goes through the queued keys until one is free; refused keys are used up on the way.
            for (u32 e = first; e; e = key_GetKeyEvent()) {
                const u16 k = static_cast<u16>(e & 0xFF);
                if (k == VK_ESCAPE) {
                    s.capturing = 0;
                    break;
                }
                if (controls_KeyFree(k)) {
                    controls_AssignKey(target, k);
                    s.capturing = 0;
                    break;
                }
            }
        } else if (row.waiting[CONTROLS_WAIT_MOUSE]) {
            if (s.mouseInput && controls_MouseFree(s.mouseInput)) {
                controls_AssignMouse(target, s.mouseInput);
                s.capturing = 0;
            }
            // Cleared whether accepted or not, so a refused click is not tested again on the next
            // step.
            s.mouseInput = 0;
        } else if (row.waiting[CONTROLS_WAIT_JOY]) {
            joy_Poll();
            // Counts from 1 because 0 means no button in a binding. Clearing capturing stops the
            // loop, so the lowest free button held down wins.
            for (u32 bt = 1; bt <= JOY_BUTTONS && s.capturing; ++bt)
                if (joyDown(bt - 1) && controls_JoyFree(static_cast<u8>(bt))) {
                    controls_AssignJoy(target, static_cast<u8>(bt));
                    s.capturing = 0;
                }
            // Hat directions are tried only if no button was taken. The first direction held is
            // the only one tested, because the break follows even a refusal.
            for (u32 d = 0; d < 4 && s.capturing; ++d) {
                if (!joyDown(JOY_VBUTTON_HAT0 + d)) continue;
                const u8 bt = static_cast<u8>(INPUT_JOY_FIRST_HAT + d);
                if (controls_JoyFree(bt)) {
                    controls_AssignJoy(target, bt);
                    s.capturing = 0;
                }
                break;
            }
        } else if (row.waiting[CONTROLS_WAIT_MOD_KEY]) {
            bool assigned = false;
            for (u32 e; (e = key_GetKeyEvent()) != 0;) {
                const u16 k = static_cast<u16>(e & 0xFF);
                if (k == VK_ESCAPE) {
                    s.capturing = 0;
                    break;
                }
                if (controls_ModKeyFree(k)) {
                    controls_AssignModKey(target, k);
                    // No break here: the queue is emptied, and each accepted key replaces the one
                    // before it as the target's modifier.
                    assigned = true;
                }
            }
            if (assigned) s.capturing = 0;
        } else if (row.waiting[CONTROLS_WAIT_MOD_MOUSE]) {
            if (s.mouseInput && controls_ModMouseFree(s.mouseInput)) {
                controls_AssignModMouse(target, s.mouseInput);
                s.capturing = 0;
            }
            s.mouseInput = 0;
        } else if (row.waiting[CONTROLS_WAIT_MOD_JOY]) {
            joy_Poll();
            for (u32 bt = 1; bt <= JOY_BUTTONS && s.capturing; ++bt)
                if (joyDown(bt - 1) && controls_ModJoyFree(static_cast<u8>(bt))) {
                    controls_AssignModJoy(target, static_cast<u8>(bt));
                    s.capturing = 0;
                }
        } else if (row.waiting[CONTROLS_WAIT_AXIS]) {
            // The axis that moved most, once it has moved over a quarter of its range.
            joy_Poll();
            i32 best = -1;
            i64 bestMove = 0;
            for (u32 a = 0; a < JOY_AXES; ++a) {
                i64 move = i64(joy_Input.axes[a]) - s.axes[a];
                if (move < 0) move = -move;
                // The strict comparison leaves a tie with the lower axis, and best stays -1 if
                // nothing moved.
                if (move > bestMove) bestMove = move, best = static_cast<i32>(a);
            }
            // The limit is 2046 / 4 = 511 in whole numbers. An axis going from 300 to 811 has
            // moved 511 and keeps waiting; at 812 it is taken.
            if (best >= 0 && bestMove > CONTROLS_AXIS_QUARTER) {
                // Relies on the axis flags being consecutive bits in the order of joy_Input.axes:
                // axis 2 gives INPUT_FLAG_AXIS0 << 2.
                const u32 flag = INPUT_FLAG_AXIS0 << best;
                if (controls_AxisFree(target, flag) && target < CONTROLS_MAX_BINDINGS) {
                    controls_AssignAxis(profile_Current->bindings[target].id, flag);
                    controls_RefreshKeyList();
                    s.capturing = 0;
                }
            }
        }
    }
    // Acceptance and Escape both just clear capturing, so the release of the locks and the repaint
    // happen in this one place.
    if (!s.capturing) controls_EndCapture();
    return 0;
}
