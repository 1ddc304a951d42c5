// Key names: each Windows virtual-key code has an identifier, its key in section "Keys"
// of the key-help strings ("keyhelp.bin"), and a default text shown when the strings lack
// it. Main thread only.
#pragma once
#include "platform/types.h"

constexpr u32 KEYNAME_TEXT = 32;

// The identifier and default text of a virtual key, each into a buffer of KEYNAME_TEXT
// bytes. Letters and digits are themselves; table defaults begin with "XX"; a code
// without a name gets "<KEY text> <code>" for both.
void keyname_ForVirtualKey(u32 vk, char* identifier, char* defaultText);
// The key's name as shown: the "Keys" text of its identifier, else its default, into
// out (size bytes).
void keyname_Text(u32 vk, char* out, u32 size);
