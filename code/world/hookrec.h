// A record of the calls that the world makes into subsystems whose stand-ins stand in
// for them: each stand-in notes its name and arguments, so the world's effects on its
// neighbours can be checked before those neighbours exist.
#pragma once
#include "platform/types.h"

constexpr u32 HOOKREC_SLOTS = 1024;

struct HookCall {
    const char* name;    // the operation's name, a constant text
    const void* object;  // its object argument, or null
    const void* other;   // a second pointer argument, or null
    i64 value;           // a number argument, or 0
};

// Notes a call; the oldest note goes when the record is full.
void hookrec_Add(const char* name, const void* object = nullptr, const void* other = nullptr, i64 value = 0);
// Notes of that name; with an object, only those for that object.
u32 hookrec_Count(const char* name, const void* object = nullptr);
// The latest note of that name, or null.
const HookCall* hookrec_Last(const char* name);
// The k-th note held, the oldest first; null past the last.
const HookCall* hookrec_Get(u32 k);
// Forgets every note.
void hookrec_Clear();

// A stand-in that only notes its call: `void name()`.
#define HOOKREC_STANDIN(name) \
    void name() { hookrec_Add(#name); }
