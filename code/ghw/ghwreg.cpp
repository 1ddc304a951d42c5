#include "ghw/ghwreg.h"

#include <cstdint>
#include <new>

#include "ghw/ghw.h"

GRegistryState GRegistry;

namespace {

// The live objects by address: open addressing with linear probing. Only lookups use
// it; nothing iterates over it.
struct IndexSlot {
    uintptr_t address;  // 0 empty, 1 a removed entry
    GhwObjectHeader* object;
};

struct Index {
    IndexSlot* slots = nullptr;
    size_t capacity = 0;  // a power of two
    size_t used = 0;      // live entries and removed ones
};
Index g_index;

constexpr uintptr_t kEmpty = 0, kRemoved = 1;

size_t slotOf(uintptr_t address, size_t capacity) {
    return static_cast<size_t>(((address >> 4) * 0x9E3779B97F4A7C15ull) >> 20) & (capacity - 1);
}

void indexPut(IndexSlot* slots, size_t capacity, uintptr_t address, GhwObjectHeader* object) {
    for (size_t i = slotOf(address, capacity);; i = (i + 1) & (capacity - 1)) {
        if (slots[i].address <= kRemoved || slots[i].address == address) {
            slots[i] = {address, object};
            return;
        }
    }
}

IndexSlot* indexFind(uintptr_t address) {
    Index& x = g_index;
    if (!x.capacity || address <= kRemoved) return nullptr;
    for (size_t i = slotOf(address, x.capacity), n = 0; n < x.capacity; i = (i + 1) & (x.capacity - 1), n++) {
        if (x.slots[i].address == kEmpty) return nullptr;
        if (x.slots[i].address == address) return &x.slots[i];
    }
    return nullptr;
}

// Room for one more entry: at most half the slots in use, removed ones counted.
bool indexReserve() {
    Index& x = g_index;
    if ((x.used + 1) * 2 <= x.capacity) return true;
    size_t live = 0;
    for (size_t i = 0; i < x.capacity; i++)
        if (x.slots[i].address > kRemoved) live++;
    size_t capacity = x.capacity ? x.capacity : 256;
    while ((live + 1) * 4 > capacity) capacity *= 2;
    IndexSlot* slots = new (std::nothrow) IndexSlot[capacity]();
    if (!slots) return false;
    for (size_t i = 0; i < x.capacity; i++)
        if (x.slots[i].address > kRemoved) indexPut(slots, capacity, x.slots[i].address, x.slots[i].object);
    delete[] x.slots;
    x.slots = slots;
    x.capacity = capacity;
    x.used = live;
    return true;
}

}  // namespace

GhwObjectHeader* GRegistry_Add(GhwObjectHeader* object, u32 kind) {
    if (!object) return nullptr;
    object->kind = kind;
    object->serial = GRegistry.serial++;
    GRegistry.live++;
    if (kind < GHW_KINDS) GRegistry.counts[kind]++;
    // Without room in the index the object is never found live: its handle is refused
    // rather than trusted.
    const uintptr_t address = reinterpret_cast<uintptr_t>(object);
    if (IndexSlot* slot = indexFind(address)) {
        slot->object = object;
    } else if (indexReserve()) {
        indexPut(g_index.slots, g_index.capacity, address, object);
        g_index.used++;
    }
    return object;
}

void GRegistry_Remove(GhwObjectHeader* object) {
    if (!object) return;
    // A count never wraps below zero, so a stray second removal cannot hide a leak report.
    if (GRegistry.live) GRegistry.live--;
    if (object->kind < GHW_KINDS && GRegistry.counts[object->kind]) GRegistry.counts[object->kind]--;
    if (IndexSlot* slot = indexFind(reinterpret_cast<uintptr_t>(object))) *slot = {kRemoved, nullptr};
}

GhwObjectHeader* GRegistry_Find(const void* handle, u32 kind) {
    IndexSlot* slot = indexFind(reinterpret_cast<uintptr_t>(handle));
    return slot && slot->object->kind == kind ? slot->object : nullptr;
}

bool GRegistry_IsLive(const void* handle, u32 kind, u32 serial) {
    GhwObjectHeader* object = GRegistry_Find(handle, kind);
    return object && object->serial == serial;
}

void GRegistry_Report() {
    bool any = false;
    for (u32 k = 0; k < GHW_KINDS; k++) {
        if (!GRegistry.counts[k]) continue;
        any = true;
        Ghw_Log("%ld %s objects remaining\n", static_cast<long>(GRegistry.counts[k]), GRegistry_KindName(k));
    }
    if (!any) Ghw_Log("All objects have been deallocated\n");
}

const char* GRegistry_KindName(u32 kind) {
    switch (kind) {
        case GHW_KIND_TEXTURE: return "GTexture";
        case GHW_KIND_MATERIAL: return "GMaterial";
        case GHW_KIND_IMAGE: return "GImage";
        case GHW_KIND_ENVCUBE: return "GEnvCube";
        case GHW_KIND_TARGET: return "GTarget";
        case GHW_KIND_FONT: return "GFont";
        case GHW_KIND_MESH: return "GMesh";
        default: return "<Unknown>";
    }
}
