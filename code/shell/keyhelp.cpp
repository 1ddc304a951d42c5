// Key-help headings and the key texts of the command table's rows.
#include "shell/keyhelp.h"

#include <cstdio>
#include <cstring>

#include "shell/keyname.h"
#include "shell/lang.h"

namespace {

struct Category {
    const char* key;
    const char* defaultText;
};

const Category kCategories[] = {
    {"NULL", "!Null"},     {"SYSTEM", "!System"},     {"WEAPONS", "!Weapons"},
    {"CAMERA", "!Camera"}, {"MAP", "!Map"},           {"COMMUNICATIONS", "!Communications"},
    {"SERVER", "!Server"}, {"ZENTREL", "!Zentrel"},   {"VON", "!Voice Over Net"},
    {"CHEAT", "!Cheat"},   {"MOVEMENT", "!Movement"}, {"DEBUG", "!Debug"},
};

void append(char* out, u32 size, const char* text) {
    size_t used = strnlen(out, size);
    if (used + 1 < size) snprintf(out + used, size - used, "%s", text);
}

}  // namespace

const char* keyhelp_CategoryTitle(u32 category) {
    if (category < sizeof kCategories / sizeof kCategories[0])
        return lang_GetKeyHelpText("Text", kCategories[category].key, kCategories[category].defaultText);
    return lang_GetKeyHelpText("Text", "UNKNOWN", "!Unknown Type");
}

void keyhelp_FormatBinding(const KeyBinding* row, char* out, u32 size) {
    if (!out || !size) return;
    out[0] = 0;
    if (!row) return;
    if (row->key) {
        if (row->flags & INPUT_FLAG_CTRL) append(out, size, lang_GetKeyHelpText("Keys", "Ctrl-", "XXCtrl - "));
        if (row->flags & INPUT_FLAG_ALT) append(out, size, lang_GetKeyHelpText("Keys", "Alt-", "XXAlt - "));
        if (row->modKey == 16) append(out, size, lang_GetKeyHelpText("Keys", "Shift-", "XXShift - "));
        char name[KEYHELP_TEXT];
        keyname_Text(row->key, name, sizeof name);
        append(out, size, name);
    }
    if (row->mouse) {
        if (row->key) append(out, size, lang_GetKeyHelpText("Keys", "OR", " XXor "));
        // One name, the first of these bits the mask has.
        if (row->mouse & INPUT_MOUSE_WHEEL_UP)
            append(out, size, lang_GetKeyHelpText("Keys", "MWHLUP", "XXMouse Whl Up"));
        else if (row->mouse & INPUT_MOUSE_WHEEL_DOWN)
            append(out, size, lang_GetKeyHelpText("Keys", "MWHLDN", "XXMouse Whl Dn"));
        else if (row->mouse & INPUT_MOUSE_MIDDLE)
            append(out, size, lang_GetKeyHelpText("Keys", "MBUTTON", "XXmouse 3"));
        else if (row->mouse & INPUT_MOUSE_RIGHT)
            append(out, size, lang_GetKeyHelpText("Keys", "RBUTTON", "XXmouse 2"));
        else if (row->mouse & INPUT_MOUSE_LEFT)
            append(out, size, lang_GetKeyHelpText("Keys", "LBUTTON", "XXmouse 1"));
    }
    if (row->flags & INPUT_FLAG_REVERSE) append(out, size, " *");
}
