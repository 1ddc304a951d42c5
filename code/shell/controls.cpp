// Stored bindings, the default binding set and its file, and the bindings' texts.
#include "shell/controls.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "shell/keyname.h"
#include "shell/lang.h"
#include "shell/profile.h"

StoredBinding controls_DefaultKeys[CONTROLS_MAX_BINDINGS];
u32 controls_DefaultKeyCount = 0;

namespace {

const char kDefaultKeysFile[] = "def_keys.bin";

u16 get16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
u32 get32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void put16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
void put32(u8* p, u32 v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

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
    memcpy(b + 26, s->consoleName, strnlen(s->consoleName, CONTROLS_CONSOLE_NAME));
}

void controls_CheckBinding(StoredBinding* s) {
    s->consoleName[CONTROLS_CONSOLE_NAME - 1] = 0;
    // The key tables and hold counters have a slot per virtual key 0..254 and per
    // joystick button 1..144.
    if (s->key > 254) s->key = 0;
    if (s->modKey > 254) s->modKey = 0;
    if (s->joy > INPUT_JOY_BUTTONS) s->joy = 0;
    if (s->modJoy > INPUT_JOY_BUTTONS) s->modJoy = 0;
}

u32 controls_CheckCount(i32 count) {
    if (count < 0) return 0;
    return count > static_cast<i32>(CONTROLS_MAX_BINDINGS) ? CONTROLS_MAX_BINDINGS : static_cast<u32>(count);
}

void controls_BuildDefaultKeys() {
    memset(controls_DefaultKeys, 0, sizeof controls_DefaultKeys);
    controls_DefaultKeyCount = 0;
    for (u32 i = 0; i < INPUT_COMMAND_ROWS && controls_DefaultKeyCount < CONTROLS_MAX_BINDINGS; ++i) {
        const KeyBinding& b = input_CommandTable[i];
        if (!(b.flags & INPUT_FLAG_BINDABLE)) continue;
        StoredBinding& s = controls_DefaultKeys[controls_DefaultKeyCount++];
        s.id = b.id;
        s.row = static_cast<i32>(i);
        s.flags = b.flags;
        s.category = b.category;
        s.key = b.key;
        s.modKey = b.modKey;
        s.mouse = b.mouse;
        s.modMouse = b.modMouse;
        s.joy = b.joy;
        s.modJoy = b.modJoy;
        memcpy(s.consoleName, b.consoleName, strnlen(b.consoleName, sizeof s.consoleName - 1));
    }
}

i32 controls_ReadDefaultKeys(const u8* data, u32 size) {
    if (!data || size < PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE) return 0;
    const u8* record = data + PROFILE_HEADER_SIZE;
    memset(controls_DefaultKeys, 0, sizeof controls_DefaultKeys);
    controls_DefaultKeyCount = controls_CheckCount(static_cast<i32>(get32(record + PROFILE_BINDING_COUNT_OFFSET)));
    for (u32 i = 0; i < controls_DefaultKeyCount; ++i) {
        controls_DecodeBinding(record + PROFILE_BINDINGS_OFFSET + i * CONTROLS_BINDING_SIZE, &controls_DefaultKeys[i]);
        controls_CheckBinding(&controls_DefaultKeys[i]);
    }
    return 1;
}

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

KeyBinding* controls_BindingRow(const StoredBinding* s) {
    if (!s || s->row < 0 || s->row >= static_cast<i32>(INPUT_COMMAND_ROWS)) return nullptr;
    KeyBinding* row = &input_CommandTable[s->row];
    // The rows sit where the sorted table put them; another command here means the
    // binding belongs to another table, and a fixed row (Escape) is never rebound.
    if (row->id != s->id || !(row->flags & INPUT_FLAG_BINDABLE)) return nullptr;
    return row;
}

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

void controls_FormatKey(const StoredBinding* s, char* out, u32 size) {
    if (!out || !size) return;
    out[0] = 0;
    if (!s) return;
    if (s->key) {
        if (s->flags & INPUT_FLAG_CTRL) append(out, size, lang_GetKeyHelpText("Keys", "Ctrl-", "XXCtrl - "));
        if (s->flags & INPUT_FLAG_ALT) append(out, size, lang_GetKeyHelpText("Keys", "Alt-", "XXAlt - "));
        if (s->modKey == 16) append(out, size, lang_GetKeyHelpText("Keys", "Shift-", "XXShift - "));
        char name[CONTROLS_TEXT];
        keyname_Text(s->key, name, sizeof name);
        append(out, size, name);
    }
    if (s->flags & INPUT_FLAG_REVERSE) append(out, size, " *");
}

void controls_FormatMouse(const StoredBinding* s, char* out, u32 size) {
    if (!out || !size) return;
    out[0] = 0;
    if (!s) return;
    if (const char* name = mouseName(s->mouse)) append(out, size, name);
    if (s->flags & INPUT_FLAG_REVERSE) append(out, size, " *");
}
