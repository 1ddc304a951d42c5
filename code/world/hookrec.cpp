// The call record: a ring of the latest notes.
#include "world/hookrec.h"

#include <cstring>

namespace {

// Keeps the latest noted calls in a fixed ring that overwrites its oldest entry once full.
// hookrec_Add writes at g_next, and the readers that care about order count back from there,
// bounded by g_count.
HookCall g_calls[HOOKREC_SLOTS];
u32 g_next = 0;   // slot of the next note
u32 g_count = 0;  // notes held, at most HOOKREC_SLOTS

bool sameName(const HookCall& c, const char* name) { return c.name && name && !strcmp(c.name, name); }

}  // namespace

void hookrec_Add(const char* name, const void* object, const void* other, i64 value) {
    g_calls[g_next] = HookCall{name, object, other, value};
    g_next = (g_next + 1) % HOOKREC_SLOTS;
    if (g_count < HOOKREC_SLOTS) ++g_count;
}

u32 hookrec_Count(const char* name, const void* object) {
    u32 n = 0;
    // Order does not matter here: the notes fill slots 0 to g_count - 1 until the ring is full,
    // and then every slot.
    for (u32 i = 0; i < g_count; ++i) {
        const HookCall& c = g_calls[i];
        if (sameName(c, name) && (!object || c.object == object)) ++n;
    }
    return n;
}

const HookCall* hookrec_Last(const char* name) {
    for (u32 k = 1; k <= g_count; ++k) {
        // With g_next 0 and k 1 this is the last slot, the newest note of a full ring.
        const HookCall& c = g_calls[(g_next + HOOKREC_SLOTS - k) % HOOKREC_SLOTS];
        if (sameName(c, name)) return &c;
    }
    return nullptr;
}

const HookCall* hookrec_Get(u32 k) {
    if (k >= g_count) return nullptr;
    return &g_calls[(g_next + HOOKREC_SLOTS - g_count + k) % HOOKREC_SLOTS];
}

void hookrec_Clear() {
    memset(g_calls, 0, sizeof g_calls);
    g_next = 0;
    g_count = 0;
}
