// No browser cookies are read (see pagelens.h).
#include "platform/pagelens/pagelens.h"

i32 pagelens_GetCookieValue(const char*, char*, i32) { return 0; }

i32 pagelens_GetCookieBufferData(const char*, char*, i32) { return 0; }
