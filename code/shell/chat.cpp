// Chat sending and the repeat filter.
#include "shell/chat.h"

#include <cstdio>
#include <cstring>

#include "cockpit/cockpit_hooks.h"
#include "net/net_hooks.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/inputcmd.h"
#include "shell/msglist.h"
#include "shell/shell_hooks.h"
#include "shell/textentry.h"
#include "world/dcb.h"

// Sends chat lines to the network queue and holds back quick repeats. The public senders differ in
// the kind byte they pass to send, which cuts the text, asks chat_CheckRepeat, and then queues the
// message or shows the line locally. The filter's memory is this table, whose first record is
// given up when a new text needs room.
ChatRepeatRecord chat_Repeats[CHAT_REPEAT_RECORDS];

namespace {

dcb* g_promptObject = nullptr;

// The HUD colours of the chat lines shown only here.
constexpr u32 kTeamColour = 2, kOtherColour = 3;

void send(const char* text, u8 kind) {
    if (!text || !text[0]) return;
    char line[CHAT_LINE_CHARS + 1];
    snprintf(line, sizeof line, "%.*s", static_cast<int>(CHAT_LINE_CHARS), text);
    if (!chat_CheckRepeat(line)) {
        msglist_AddChat(line, gameloop_HudColours[kind == 2 ? kTeamColour : kOtherColour]);
        return;
    }
    // Kinds 4 and 5 go out only from a networked host whose notDedicated is 0; otherwise the line
    // is dropped.
    if ((kind == 4 || kind == 5) && !(gameloop_IsNetworkedHost() && !GameSetup.notDedicated)) return;
    u8 payload[1 + 128];
    payload[0] = kind;
    int n = snprintf(reinterpret_cast<char*>(payload + 1), sizeof payload - 1, "%s: %s", GameSetup.playerName, line);
    if (n < 0) return;
    // Kind byte, text and terminator: "Al: hi" gives 1 + 6 + 1 = 8.
    u32 size = 1 + static_cast<u32>(strlen(reinterpret_cast<char*>(payload + 1))) + 1;
    i32 interval = client_SendIntervalTicks();
    // The value shrinks as the interval grows: 31 ticks give 310000 / 31000 = 10. A zero interval
    // must not reach the division.
    i32 resend = interval > 0 ? 310000 / (1000 * interval) : 0;
    client_QueueMessage(18, payload, size, resend, 1);
    input_LastChatTick = client_Counters.totalTicks;
}

}  // namespace

void chat_SendAll(const char* text) { send(text, 1); }
void chat_SendTeam(const char* text) { send(text, 2); }
void chat_SendRed(const char* text) { send(text, 4); }
void chat_SendBlue(const char* text) { send(text, 5); }

i32 chat_CheckRepeat(const char* text) {
    if (!text) return 0;
    char line[CHAT_LINE_CHARS + 1];
    snprintf(line, sizeof line, "%.*s", static_cast<int>(CHAT_LINE_CHARS), text);
    u32 now = client_Counters.totalTicks;
    u32 drop = 0;  // the record removed to make room: the oldest, or the repeated one
    for (u32 i = 0; i < CHAT_REPEAT_RECORDS; ++i) {
        if (strcmp(chat_Repeats[i].text, line) != 0) continue;
        // Unsigned subtraction keeps the age right when the counter wraps. A refused repeat does
        // not renew the time, so the wait runs from the last accepted sending.
        if (now - chat_Repeats[i].sent < CHAT_REPEAT_TICKS) return 0;
        drop = i;
        break;
    }
    // Closing the gap at drop frees the last record and keeps the order by age; with drop = 15
    // nothing is moved.
    memmove(&chat_Repeats[drop], &chat_Repeats[drop + 1], sizeof(ChatRepeatRecord) * (CHAT_REPEAT_RECORDS - 1 - drop));
    ChatRepeatRecord& newest = chat_Repeats[CHAT_REPEAT_RECORDS - 1];
    memset(&newest, 0, sizeof newest);
    snprintf(newest.text, sizeof newest.text, "%s", line);
    newest.sent = now;
    return 1;
}

void chat_ClearRepeats() { memset(chat_Repeats, 0, sizeof chat_Repeats); }

void chat_PromptDone(const char*) {}

void chat_PromptForPlayer(dcb* object) {
    if (!object || !(object->flags & 0x1)) return;
    g_promptObject = object;
    char prompt[TEXTENTRY_CHARS];
    char name[sizeof object->name + 1];
    // The name field is not relied on to hold a terminator, so it is copied whole and ended here.
    memcpy(name, object->name, sizeof object->name);
    name[sizeof object->name] = 0;
    snprintf(prompt, sizeof prompt, "Enter message for %s:", name);
    input_OpenTextEntry(prompt, nullptr, chat_PromptDone, 60);
}
