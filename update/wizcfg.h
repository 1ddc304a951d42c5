// The wizard's configuration ("UPDATE.WIZ" or the /WIZ file), its state file, the
// territory file "cc.bin" and the server's command file.
#pragma once
#include "platform/types.h"

// 1 when the server should be asked, 0 otherwise (nothing due, agreement refused, or an
// error that has been shown).
int ReadWizConfig();
// Builds the item list from the command file (the territory's when one is given); 1 when
// the list is ready.
int ReadCommandFile(const char* territory);

// "cc.bin": bytes 0-1 the territory code, bytes 2-3 the placeholder; "US" and "QQ"
// without the file (or with one that is short or holds other than letters and digits).
void ReadTerritoryFile(char code[3], char placeholder[3]);
// The first occurrence of the placeholder in lower case becomes the code in lower case;
// without one, the first in upper case becomes the code in upper case.
void ApplyTerritory(char* text, u32 size, const char* code, const char* placeholder);
// The state file: "[UPDATE]" and DAT, written whole (beside, then over the old one).
bool WriteStateFile(u32 due);
// "update.inf", or the stem of the /WIZ file (up to its first '.') with ".inf".
void StateFileName(const char* configName, bool wizSwitch, char* out, u32 size);
