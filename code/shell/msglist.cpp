// The chat and system message lists.
#include "shell/msglist.h"

#include <cstring>

#include "cockpit/cockpit_hooks.h"
#include "ghw/font.h"
#include "shell/shell_hooks.h"

// Keeps two parallel forms of the chat and system messages: a source list with one entry a
// message, and a display list holding the same text wrapped to the overlay's width. Adding a
// message pushes both lists down and writes at the top; ageing runs on the four lists
// independently. Rewrapping discards the display lines and builds them again from the source, so
// the source must be filled whenever the display is.
ScreenMessageLine msglist_ChatSource[MSGLIST_LINES];
ScreenMessageLine msglist_SystemSource[MSGLIST_LINES];
ScreenMessageLine msglist_ChatDisplay[MSGLIST_LINES];
ScreenMessageLine msglist_SystemDisplay[MSGLIST_LINES];

namespace {

// The caller chooses room so that prefix, text and terminator fit in 120 characters: a two-space
// prefix leaves 117 for the text.
void setText(ScreenMessageLine& line, const char* prefix, const char* text, u32 room) {
    size_t p = strlen(prefix);
    memcpy(line.text, prefix, p);
    size_t n = strnlen(text, room);
    memcpy(line.text + p, text, n);
    line.text[p + n] = 0;
}

// Shifts the list down by n lines (lines pushed past the end dropped), clearing the top n.
void shiftDown(ScreenMessageLine* list, u32 n) {
    if (n >= MSGLIST_LINES) {
        memset(list, 0, sizeof(ScreenMessageLine) * MSGLIST_LINES);
        return;
    }
    // Source and target overlap, which memmove allows and memcpy does not.
    memmove(list + n, list, sizeof(ScreenMessageLine) * (MSGLIST_LINES - n));
    memset(list, 0, sizeof(ScreenMessageLine) * n);
}

// The wrap width of a list from its two layout items; 0 or less: lines are not wrapped.
i32 wrapWidth(i32 first, i32 second) {
    i32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    overlay_GetLayoutPos(first, &x1, &y1);
    overlay_GetLayoutPos(second, &x2, &y2);
    // Item positions of 10 and 200 give a width of 194.
    return x2 + 4 - x1;
}

// The wrapped pieces of the text into pieces[] (at most 40); their count.
u32 wrap(char* copy, i32 width, const char** pieces) {
    u32 n = 0;
    const FontSlot* font = &gameloop_Fonts[0];
    if (width > 0 && font->font) {
        // The wrapped lines lie end to end in the copy, each with its own terminator, so the
        // pieces are pointers into it and last only as long as the caller's buffer.
        i32 lines = font_WrapText(font, copy, width, 0);
        const char* p = copy;
        for (i32 i = 0; i < lines && n < MSGLIST_LINES; ++i) {
            pieces[n++] = p;
            p += strlen(p) + 1;
        }
        return n;
    }
    // Without a usable width or font the whole text is one piece, which setText later cuts to the
    // line length.
    pieces[n++] = copy;
    return n;
}

// Places the wrapped lines of one message at display lines n-1 (first) .. 0 (last).
void fillDisplay(ScreenMessageLine* display, const char* text, u32 colour, i32 width, bool timers) {
    char copy[MSGLIST_CHARS * 8];
    size_t len = strnlen(text, sizeof copy - 1);
    memcpy(copy, text, len);
    copy[len] = 0;
    const char* pieces[MSGLIST_LINES];
    u32 n = wrap(copy, width, pieces);
    shiftDown(display, n);
    if (timers) display[0].timer = MSGLIST_SHOW_TICKS;
    for (u32 i = 0; i < n; ++i) {
        ScreenMessageLine& line = display[n - 1 - i];
        if (i == 0)
            setText(line, "", pieces[i], MSGLIST_CHARS - 1);
        else
            setText(line, "  ", pieces[i], MSGLIST_CHARS - 3);
        line.colour = colour;
    }
}

void add(ScreenMessageLine* source, ScreenMessageLine* display, i32 first, i32 second, const char* text,
         u32 colour) {
    if (!text) text = "";
    shiftDown(source, 1);
    // The source keeps 119 characters while the display is wrapped from the full text, up to 959,
    // so a later rewrap of a long message shows less of it.
    setText(source[0], "", text, MSGLIST_CHARS - 1);
    source[0].colour = colour;
    source[0].timer = MSGLIST_SHOW_TICKS;
    fillDisplay(display, text, colour, wrapWidth(first, second), true);
}

void age(ScreenMessageLine* list) {
    for (u32 i = 0; i < MSGLIST_LINES; ++i) {
        if (!list[i].timer) continue;
        if (--list[i].timer) continue;
        shiftDown(list, 1);
        for (u32 j = 1; j < MSGLIST_LINES; ++j) list[j].timer += MSGLIST_SCROLL_TICKS;
        break;  // the moved lines count down from the next tick
    }
}

void rewrap(const ScreenMessageLine* source, ScreenMessageLine* display, i32 first, i32 second) {
    memset(display, 0, sizeof(ScreenMessageLine) * MSGLIST_LINES);
    i32 width = wrapWidth(first, second);
    i32 pos = MSGLIST_LINES - 1;
    for (u32 i = 0; i < MSGLIST_LINES && pos >= 0; ++i) {
        if (!source[i].text[0]) continue;
        ScreenMessageLine one[MSGLIST_LINES];
        memset(one, 0, sizeof one);
        // Wrapping into a scratch list reuses the layout of a new message, and passing false
        // leaves the timers at zero.
        fillDisplay(one, source[i].text, source[i].colour, width, false);
        for (u32 k = 0; k < MSGLIST_LINES && one[k].text[0] && pos >= 0; ++k) display[pos--] = one[k];
    }
}

}  // namespace

void msglist_AddChat(const char* text, u32 colour) { add(msglist_ChatSource, msglist_ChatDisplay, 1, 2, text, colour); }

void msglist_AddSystem(const char* text, u32 colour) {
    add(msglist_SystemSource, msglist_SystemDisplay, 3, 4, text, colour);
}

void msglist_Age() {
    age(msglist_ChatSource);
    age(msglist_SystemSource);
    age(msglist_ChatDisplay);
    age(msglist_SystemDisplay);
}

void msglist_Clear() {
    memset(msglist_ChatSource, 0, sizeof msglist_ChatSource);
    memset(msglist_SystemSource, 0, sizeof msglist_SystemSource);
    memset(msglist_ChatDisplay, 0, sizeof msglist_ChatDisplay);
    memset(msglist_SystemDisplay, 0, sizeof msglist_SystemDisplay);
}

// The layout item pairs must match those used when adding, or the rebuilt lines would be wrapped
// to another width.
void msglist_Rewrap() {
    rewrap(msglist_ChatSource, msglist_ChatDisplay, 1, 2);
    rewrap(msglist_SystemSource, msglist_SystemDisplay, 3, 4);
}
