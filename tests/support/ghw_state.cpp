/*
 * Overwrites the graphics layer's global records with value-initialised ones and zeroes its byte
 * counts, making no shutdown call of its own.
 */
#include "tests/support/ghw_state.h"

#include <cstring>

#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/ghwreg.h"
#include "ghw/ghwring.h"

void test_ResetGhwState() {
    Ghw_Device = GDevice{};
    Ghw_Layer = GhwLayerState{};
    Ghw_Draw = GhwDrawState{};
    Ghw_VertexRing = GDynamicVB{};
    Ghw_IndexRing = GDynamicIB{};
    GRegistry = GRegistryState{};
    memset(Ghw_MemBytes, 0, sizeof Ghw_MemBytes);
}
