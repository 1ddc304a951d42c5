// Definition-reader messages to the error log.
#include "world/defmsg.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "core/util.h"

// Joins the pieces into one line, file(line): first at X with param Y: message, skipping a null
// at, param or message, and passes it to util_ErrorLog.
void defmsg_Report(const char* file, i32 line, const char* first, const char* at, const char* param,
                   const char* message) {
    if (!util_ErrorLogSwitch) return;
    // Texts from the files are cut, never overrun the line.
    char text[640];
    // Worst case is 315 characters here and 633 after the three additions, so text has room.
    size_t n = static_cast<size_t>(snprintf(text, sizeof text, "%.200s(%i): %.100s", file ? file : "", line,
                                            first ? first : ""));
    auto add = [&](const char* lead, const char* part) {
        if (!part || n >= sizeof text - 1) return;
        int k = snprintf(text + n, sizeof text - n, "%s%.100s", lead, part);
        // snprintf returns the untruncated length, so n is clamped to stay inside text.
        if (k > 0) n = std::min(sizeof text - 1, n + static_cast<size_t>(k));
    };
    add(" at ", at);
    add(" with param ", param);
    add(": ", message);
    util_ErrorLog(text);
}
