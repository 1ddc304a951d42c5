// pagelens: the online identity from the web browser's cookies. This game reads no
// browser's files: no cookie is ever found, so the player's name stays as the profile
// gives it and the cookie data is empty.
#pragma once
#include "platform/types.h"

// The value of the cookie `name` into value (size bytes, zero-terminated): 1 when the
// cookie was found, else 0 and value untouched.
i32 pagelens_GetCookieValue(const char* name, char* value, i32 size);
// The data of every cookie whose name matches `pattern` ("*" any run) into buffer:
// the number of bytes placed (0 here), buffer untouched past them.
i32 pagelens_GetCookieBufferData(const char* pattern, char* buffer, i32 size);
