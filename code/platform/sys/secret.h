// Texts kept for the current user only (the passwords in the settings file): sealed
// with a key of the user's own, so a copied settings file shows no password and opens
// on no other account.
//
// The key is 32 random bytes in "$XDG_CONFIG_HOME/gunship/password.key" (without an
// absolute XDG_CONFIG_HOME: "$HOME/.config/gunship/"), a file of mode 0600 in a folder
// of mode 0700, made on first use. A protected text is "$gs1$" and the URL-safe
// base64 (no padding) of a 24-byte nonce followed by the authenticated ciphertext; it
// holds no blank, quote, comma or semicolon. The nonce is derived from the key and the
// text, so the same text always gives the same protected form.
#pragma once
#include <cstddef>

#include "platform/types.h"

// The prefix of a protected text.
#define PL_PROTECTED_PREFIX "$gs1$"

// Protects a NUL-terminated text into out (outSize bytes, terminator included). False
// when the key cannot be read or made, or out is too small; out is then empty.
bool pl_ProtectText(const char* text, char* out, size_t outSize);
// The plain text of a protected form made under this user's key, into out. False when
// `text` is no such form (a plain text, another user's, or damaged) or the plain text
// does not fit; out is then empty.
bool pl_UnprotectText(const char* text, char* out, size_t outSize);
// The size of the protected form of a text of `length` bytes, terminator included.
size_t pl_ProtectedSize(size_t length);
