// The key-name table.
#include "shell/keyname.h"

#include <cstdio>
#include <cstring>

#include "shell/lang.h"

namespace {

// Turns a Windows virtual-key code into a string-table identifier and a built-in text, then into
// the name shown on screen. keyname_ForVirtualKey tries the characters that name themselves first,
// then the fixed table, and last builds a numbered name, so it fills both buffers for every code.
// keyname_Text feeds that pair to the key-help lookup, which picks the translated text or the
// built-in one. Nothing here keeps state between calls.
struct KeyName {
    u8 code;
    const char* identifier;
    const char* defaultText;
};

// Searched from the top with the first match winning, so each code needs just one row. Rows for
// letters, digits, 219 or 221 would never be reached, because those codes return before the
// search. The identifiers are lookup keys: changing one makes its lookup miss the existing entry
// and fall back to the default text.
const KeyName kNames[] = {
    {1, "LBUTTON", "XXMouse 1"},
    {2, "RBUTTON", "XXMouse 2"},
    {3, "CANCEL", "XXCancel"},
    {4, "MBUTTON", "XXMouse 3"},
    {8, "BACK", "XXBackspace"},
    {9, "TAB", "XXTab"},
    {12, "CLEAR", "XXClear"},
    {13, "RETURN", "XXEnter"},
    {16, "SHIFT", "XXShift"},
    {17, "CONTROL", "XXCtrl"},
    {18, "MENU", "XXAlt"},
    {19, "PAUSE", "XXPause"},
    {20, "CAPITAL", "XXCaps Lock"},
    {21, "HANGUL", "XXHangul"},
    {23, "JUNJA", "XXJunja"},
    {24, "FINAL", "XXFinal"},
    {25, "HANJA", "XXHanja"},
    {27, "ESCAPE", "XXEsc"},
    {28, "CONVERT", "XXConvert"},
    {29, "NONCONVERT", "XXNon Convert"},
    {30, "ACCEPT", "XXAccept"},
    {31, "MODECHANGE", "XXModechange"},
    {32, "SPACE", "XXSpace"},
    {33, "PRIOR", "XXPage Up"},
    {34, "NEXT", "XXPage Down"},
    {35, "END", "XXEnd"},
    {36, "HOME", "XXHome"},
    {37, "LEFT", "XXLeft"},
    {38, "UP", "XXUp"},
    {39, "RIGHT", "XXRight"},
    {40, "DOWN", "XXDown"},
    {41, "SELECT", "XXSelect"},
    {42, "PRINT", "XXPrint Screen"},
    {43, "EXECUTE", "XXExecute"},
    {44, "SNAPSHOT", "XXSnapshot"},
    {45, "INSERT", "XXInsert"},
    {46, "DELETE", "XXDelete"},
    {47, "HELP", "XXHelp"},
    {91, "LWIN", "XXLwin"},
    {92, "RWIN", "XXRwin"},
    {93, "APPS", "XXApps"},
    {96, "NUMPAD0", "XXNumpad 0"},
    {97, "NUMPAD1", "XXNumpad 1"},
    {98, "NUMPAD2", "XXNumpad 2"},
    {99, "NUMPAD3", "XXNumpad 3"},
    {100, "NUMPAD4", "XXNumpad 4"},
    {101, "NUMPAD5", "XXNumpad 5"},
    {102, "NUMPAD6", "XXNumpad 6"},
    {103, "NUMPAD7", "XXNumpad 7"},
    {104, "NUMPAD8", "XXNumpad 8"},
    {105, "NUMPAD9", "XXNumpad 9"},
    {106, "MULTIPLY", "XXNumpad *"},
    {107, "ADD", "XXNumpad +"},
    {108, "SEPARATOR", "XXSeparator"},
    {109, "SUBTRACT", "XXNumpad -"},
    {110, "DECIMAL", "XXNumpad ."},
    {111, "DIVIDE", "XXNumpad /"},
    {112, "F1", "XXF1"},
    {113, "F2", "XXF2"},
    {114, "F3", "XXF3"},
    {115, "F4", "XXF4"},
    {116, "F5", "XXF5"},
    {117, "F6", "XXF6"},
    {118, "F7", "XXF7"},
    {119, "F8", "XXF8"},
    {120, "F9", "XXF9"},
    {121, "F10", "XXF10"},
    {122, "F11", "XXF11"},
    {123, "F12", "XXF12"},
    {124, "F13", "XXF13"},
    {125, "F14", "XXF14"},
    {126, "F15", "XXF15"},
    {127, "F16", "XXF16"},
    {128, "F17", "XXF17"},
    {129, "F18", "XXF18"},
    {130, "F19", "XXF19"},
    {131, "F20", "XXF20"},
    {132, "F21", "XXF21"},
    {133, "F22", "XXF22"},
    {134, "F23", "XXF23"},
    {135, "F24", "XXF24"},
    {144, "NUMLOCK", "XXNumlock"},
    {145, "SCROLL", "XXScroll Lock"},
    {160, "LSHIFT", "XXLeft Shift"},
    {161, "RSHIFT", "XXRight Shift"},
    {162, "LCONTROL", "XXLeft Ctrl"},
    {163, "RCONTROL", "XXRight Ctrl"},
    {164, "LMENU", "XXLeft Alt"},
    {165, "RMENU", "XXRight Alt"},
    {186, ";", "XX;"},
    {187, "=", "XX="},
    {189, "-", "XX-"},
    {190, ".", "XX."},
    {191, "/", "XX/"},
    {192, "`", "XX`"},
    {220, "\\", "XX\\"},
    {222, "'", "XX'"},
    {246, "ATTN", "XXAttn"},
    {247, "CRSEL", "XXCRSEL"},
    {248, "EXSEL", "XXEXSEL"},
    {249, "EREOF", "XXEREOF"},
    {250, "PLAY", "XXPLAY"},
    {251, "ZOOM", "XXZOOM"},
    {252, "NONAME", "XXNONAME"},
    {253, "PA1", "XXPA1"},
    {254, "OEM_CLEAR", "XXOEM_CLEAR"},
};

// Both output buffers must hold KEYNAME_TEXT bytes; longer text is cut to 31 characters and still
// terminated.
void put(char* out, const char* text) { snprintf(out, KEYNAME_TEXT, "%s", text); }

}  // namespace

void keyname_ForVirtualKey(u32 vk, char* identifier, char* defaultText) {
    // The codes of digits and capital letters equal their character values, so 65 gives "A" for
    // both outputs, without the "XX" that table defaults carry. The two bracket codes don't match
    // their characters and are mapped by hand.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || vk == 219 || vk == 221) {
        const char self[2] = {static_cast<char>(vk == 219 ? '[' : vk == 221 ? ']' : vk), 0};
        put(identifier, self);
        put(defaultText, self);
        return;
    }
    for (const KeyName& k : kNames)
        if (k.code == vk) {
            put(identifier, k.identifier);
            put(defaultText, k.defaultText);
            return;
        }
    // Code 7 has no row, so with no "KEY" entry in the strings it becomes "KEY 7". The same text
    // serves as identifier, so the strings can still name such a key under it.
    snprintf(identifier, KEYNAME_TEXT, "%s %u", lang_GetKeyHelpText("Keys", "KEY", "KEY"), vk);
    put(defaultText, identifier);
}

void keyname_Text(u32 vk, char* out, u32 size) {
    char identifier[KEYNAME_TEXT], defaultText[KEYNAME_TEXT];
    keyname_ForVirtualKey(vk, identifier, defaultText);
    // The lookup may hand back the local defaultText buffer, so the text has to be copied out
    // before returning. For code 27 it asks for "ESCAPE" and falls back to "XXEsc".
    snprintf(out, size, "%s", lang_GetKeyHelpText("Keys", identifier, defaultText));
}
