// The front end's string table and its lookup.
#include "shell/fe.h"

#include <cstdio>

TextResource* fe_GameStrings = nullptr;

void fe_LoadGameStrings() {
    if (!fe_GameStrings) fe_GameStrings = text_LoadResource("game.bin", FE_TEXT_GROUP);
}

const char* fe_Text(TextResource* table, const char* section, const char* key) {
    static char missing[256];
    const char* text = text_GetText(text_FindString(table, section, key));
    if (text) return text;
    snprintf(missing, sizeof missing, "??%s??", key ? key : "");
    return missing;
}
