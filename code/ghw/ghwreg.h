// The object registry every Ghw object carries: a {kind, serial} header at the start of
// the object, a run-wide serial counter and live counters per kind, so that the shutdown
// can report what was never released. The objects' lists belong to their own classes;
// GRegistry_Unlink takes an object off one.
#pragma once
#include "platform/types.h"

enum : u32 {
    GHW_KIND_TEXTURE = 1,
    GHW_KIND_MATERIAL = 2,
    GHW_KIND_IMAGE = 3,
    GHW_KIND_ENVCUBE = 4,
    GHW_KIND_TARGET = 5,
    GHW_KIND_FONT = 6,
    GHW_KIND_MESH = 7,  // a name only; no such objects are made
    GHW_KINDS = 16,
};

struct GhwObjectHeader {
    u32 kind;
    u32 serial;
};

struct GRegistryState {
    u32 serial;               // next serial; never reused
    u32 live;                 // objects alive
    u32 counts[GHW_KINDS];    // alive, by kind
};
extern GRegistryState GRegistry;

// Stores {kind, serial} in the object and counts it; returns the object.
GhwObjectHeader* GRegistry_Add(GhwObjectHeader* object, u32 kind);
// Uncounts the object (by the kind in its header).
void GRegistry_Remove(GhwObjectHeader* object);
// Logs a line per kind with live objects, or that all were deallocated.
void GRegistry_Report();
// "GTexture" ... "GMesh"; "<Unknown>" for any other kind.
const char* GRegistry_KindName(u32 kind);

// The live object of that kind at a handle's address, or null (also for a handle of an
// object already gone): a handle is looked up, never read, until it is known live. Takes
// constant time, so the drawing paths can check every handle they are given.
GhwObjectHeader* GRegistry_Find(const void* handle, u32 kind);
// Whether a handle kept with the serial it had is still that same object: an object made
// later at the address of a destroyed one has another serial.
bool GRegistry_IsLive(const void* handle, u32 kind, u32 serial);

// Takes an object off its kind's list (linked through the member `next`, newest first);
// nothing when it is not on the list.
template <class T>
void GRegistry_Unlink(T** list, T* object, T* T::*next) {
    for (T** link = list; *link; link = &((*link)->*next)) {
        if (*link != object) continue;
        *link = object->*next;
        break;
    }
}
