// The in-game text-entry line.
#include "shell/textentry.h"
#include "shell/gameloop.h"

#include <cstring>
#include <strings.h>

#include "core/key.h"
#include "shell/inputcmd.h"
#include "world/world_hooks.h"

// Keeps one shared record for a line of typed text and moves it through its states. An open call
// fills in the prompt, starting text, limit and callback; input_TextEntryKey then edits the text
// until Enter or Escape, and input_CloseTextEntry resets the record. Enter hands the text to the
// callback, or to savegame_SaveNamed while a slot's name is typed. The getters give null while the
// line is closed.
TextEntryRecord TextEntryLine = {};
char textentry_Presets[3][41];

namespace {

void copyText(char* field, const char* text) {
    if (!text) {
        field[0] = 0;
        return;
    }
    size_t n = strnlen(text, TEXTENTRY_CHARS - 1);
    memcpy(field, text, n);
    field[n] = 0;
}

void open(const char* prompt, const char* initial, TextEntryCallback callback, i32 maximum, u32 state) {
    // The limit is set first because the trim below uses it: 150 becomes 100, and with 20 a
    // starting text of 30 characters is cut to 20. The cast relies on the callers having refused
    // limits of zero or less.
    TextEntryLine.maximum = maximum > static_cast<i32>(TEXTENTRY_CHARS) ? TEXTENTRY_CHARS : static_cast<u32>(maximum);
    copyText(TextEntryLine.prompt, prompt);
    copyText(TextEntryLine.edit, initial);
    if (strlen(TextEntryLine.edit) > TextEntryLine.maximum) TextEntryLine.edit[TextEntryLine.maximum] = 0;
    TextEntryLine.callback = callback;
    TextEntryLine.state = state;
}

// The submitted line into the history (unless it is there already) and the last line.
void remember(const char* text) {
    bool known = false;
    // Case is ignored, and a known line keeps its place instead of moving to the front. Unused
    // entries are empty strings, so an empty line counts as known until the history is full.
    for (u32 i = 0; i < TEXTENTRY_HISTORY; ++i)
        if (strcasecmp(TextEntryLine.history[i], text) == 0) known = true;
    if (!known) {
        // Entries 0 to 3 move to 1 to 4, dropping the oldest; the ranges overlap, hence memmove.
        memmove(TextEntryLine.history[1], TextEntryLine.history[0], sizeof TextEntryLine.history[0] * (TEXTENTRY_HISTORY - 1));
        snprintf(TextEntryLine.history[0], sizeof TextEntryLine.history[0], "%s", text);
    }
    snprintf(TextEntryLine.lastLine, sizeof TextEntryLine.lastLine, "%s", text);
}

void setEdit(const char* text) {
    snprintf(TextEntryLine.edit, sizeof TextEntryLine.edit, "%.*s", static_cast<int>(TextEntryLine.maximum), text);
}

// Backspace and printable characters; true when the key was one of them.
bool editKey(u32 ch) {
    size_t len = strlen(TextEntryLine.edit);
    if (ch == 8) {
        if (len) TextEntryLine.edit[len - 1] = 0;
        return true;
    }
    if (ch == 13 || ch == 27 || ch == 0) return false;
    // With 99 characters the new one goes to index 99 and the zero to 100, the field's last byte.
    // At the limit the key is swallowed.
    if (len < TextEntryLine.maximum && len < TEXTENTRY_CHARS) {
        TextEntryLine.edit[len] = static_cast<char>(ch);
        TextEntryLine.edit[len + 1] = 0;
    }
    return true;
}

}  // namespace

void input_OpenTextEntry(const char* prompt, const char* initial, TextEntryCallback callback, i32 maximum) {
    if (!callback || maximum <= 0) return;
    open(prompt, initial, callback, maximum, TEXTENTRY_OPEN);
}

void input_OpenSlotTextEntry(const char* prompt, const char* initial, TextEntryCallback cancel, i32 maximum, i32 slot) {
    if (!cancel || maximum <= 0) return;
    open(prompt, initial, cancel, maximum, TEXTENTRY_SAVE_NAME);
    TextEntryLine.slot = slot;
    OverlayFlags.saveSlot = slot;
}

void input_OpenTextNotice(const char* prompt, TextEntryCallback callback) {
    if (!callback) return;
    TextEntryLine.edit[0] = 0;
    copyText(TextEntryLine.prompt, prompt);
    // A notice has its own callback field, and input_TextEntryKey does nothing in this state.
    TextEntryLine.notice = callback;
    TextEntryLine.state = TEXTENTRY_NOTICE;
}

void input_CloseTextEntry() {
    TextEntryLine.state = TEXTENTRY_CLOSED;
    TextEntryLine.prompt[0] = 0;
    TextEntryLine.edit[0] = 0;
    TextEntryLine.maximum = TEXTENTRY_CHARS;
    TextEntryLine.callback = nullptr;
    TextEntryLine.notice = nullptr;
    // Minus one makes the next Down show entry 0, the newest.
    TextEntryLine.historyIndex = -1;
}

u32 input_IsTextEntryOpen() { return TextEntryLine.state; }

const char* input_GetTextEntryPrompt() { return TextEntryLine.state ? TextEntryLine.prompt : nullptr; }

const char* input_GetTextEntryBuffer() { return TextEntryLine.state ? TextEntryLine.edit : nullptr; }

void input_TextEntryKey(u32 event) {
    // The low byte is the key code, the next one the character: 0x0026 is key 38 without a
    // character, so Up.
    u32 key = event & 0xFF, ch = (event >> 8) & 0xFF;
    if (TextEntryLine.state == TEXTENTRY_OPEN) {
        if (ch == 0) {
            if (key == 38) setEdit(TextEntryLine.lastLine);  // Up
            if (key == 40) {                             // Down
                TextEntryLine.historyIndex = TextEntryLine.historyIndex + 1 >= static_cast<i32>(TEXTENTRY_HISTORY) ? 0 : TextEntryLine.historyIndex + 1;
                setEdit(TextEntryLine.history[TextEntryLine.historyIndex]);
            }
            if (key >= 112 && key <= 114) setEdit(textentry_Presets[key - 112]);  // F1-F3
            return;
        }
        if (ch == 13) {
            // The line is closed before the callback runs, and the callback gets a local copy, so
            // its text stays intact even if it changes the record.
            TextEntryLine.state = TEXTENTRY_CLOSED;
            char text[TEXTENTRY_CHARS + 1];
            snprintf(text, sizeof text, "%s", TextEntryLine.edit);
            remember(text);
            TextEntryCallback done = TextEntryLine.callback;
            if (done) done(text);
            input_CloseTextEntry();
            return;
        }
        if (ch == 27) {
            TextEntryCallback done = TextEntryLine.callback;
            if (done) done(nullptr);
            input_CloseTextEntry();
            return;
        }
        editKey(ch);
        return;
    }
    if (TextEntryLine.state == TEXTENTRY_SAVE_NAME) {
        if (ch == 13 || ch == 27) {
            if (ch == 13) {
                TextEntryLine.state = TEXTENTRY_CLOSED;
                char text[TEXTENTRY_CHARS + 1];
                snprintf(text, sizeof text, "%s", TextEntryLine.edit);
                remember(text);
                savegame_SaveNamed(TextEntryLine.slot, text);
            } else if (TextEntryLine.callback) {
                TextEntryLine.callback(nullptr);
            }
            input_CloseTextEntry();
            OverlayFlags.saveSlots = 0;
            client_Counters.paused = 0;
            client_Counters.prompting = 0;
            return;
        }
        if (ch) editKey(ch);
    }
}
