// Developer information pages.
#include "cockpit/dbgpage.h"

#include <cmath>
#include <cstdio>

#include "core/joy.h"
#include "core/mem.h"
#include "ghw/draw2d.h"
#include "render/ptl.h"
#include "render/ptlpool.h"
#include "render/scenegather.h"
#include "shell/gameloop.h"
#include "shell/inputcmd.h"
#include "shell/main.h"
#include "terrain/lod_draw.h"
#include "terrain/polytrn_ground.h"
#include "units/charattr.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/hookrec.h"
#include "world/itemdef.h"
#include "world/mission.h"
#include "world/objbehav.h"
#include "world/wac.h"

// Draws pages of live engine state as text, one page at a time. dbgpage_Draw is the way in: while
// the debug flag is set it runs the painter that the table holds for the current page. The
// navigation calls only change the page number or that page's scroll value in dbgpage_State, and
// the painter reads them when it next runs. Painters that format text here call begin() first and
// then line(), which fills a shared store and passes each row to dbgpage_DrawText.
DbgPageState dbgpage_State;

namespace {

constexpr u32 WHITE = 0xFFFFFFFFu;
constexpr i32 ROW = 20;

// The painter of each page index; pages without one draw nothing.
void (*const PAINTERS[DBGPAGE_PAGES])() = {
    dbgpage_DrawPlayer,      // 0
    dbgpage_DrawMission,     // 1
    dbgpage_CraftTargetPage, // 2
    dbgpage_DrawParticles,   // 3: the particle scroll
    dbgpage_CharAttrPage,    // 4
    nullptr,                 // 5
    nullptr,                 // 6
    dbgpage_DrawItemDefs,    // 7: the item definition scroll
    dbgpage_ScriptPage,      // 8
    dbgpage_DrawTerrain,     // 9
    dbgpage_DrawTriggers,    // 10: the trigger scroll
    nullptr,                 // 11
    dbgpage_DrawMemory,      // 12: the memory scroll
    nullptr,                 // 13
};

// The lines of a painter, kept while the frame's text is drawn.
char g_lines[64][96];
// Rows of g_lines taken since the last begin().
i32 g_used = 0;

// Formats a line into the page's store and draws it at (10, y).
template <typename... Args>
void line(i32 x, i32 y, u32 colour, const char* format, Args... args) {
    // Rows past the 64th are dropped, and snprintf cuts each row at 95 characters.
    if (g_used >= 64) return;
    char* out = g_lines[g_used++];
    snprintf(out, sizeof g_lines[0], format, args...);
    dbgpage_DrawText(x, y, out, colour);
}

// Must come first in a painter that uses line(); otherwise the count runs on from the previous
// page drawn and text stops once 64 rows are used.
void begin() { g_used = 0; }

}  // namespace

// Pages 5 and 6 share one value, and pages 7 to 12 map to scroll[0] to scroll[5]. Painters index
// scroll[] directly, so page 10 reads scroll[3]; the two must stay in step. Null means the page
// does not scroll.
i32* dbgpage_ScrollOf(i32 page) {
    DbgPageState& s = dbgpage_State;
    if (page == 3) return &s.particleScroll;
    if (page == 5 || page == 6) return &s.objectScroll;
    if (page >= 7 && page <= 12) return &s.scroll[page - 7];
    return nullptr;
}

// Wraps from the last page to 0. Pages without a painter are stopped on too and show nothing.
void dbgpage_NextPage() { dbgpage_State.page = dbgpage_State.page + 1 >= DBGPAGE_PAGES ? 0 : dbgpage_State.page + 1; }
void dbgpage_PrevPage() { dbgpage_State.page = dbgpage_State.page - 1 < 0 ? DBGPAGE_PAGES - 1 : dbgpage_State.page - 1; }
void dbgpage_LineDown() { dbgpage_ScrollForward(1); }
void dbgpage_PageDown() { dbgpage_ScrollForward(15); }
// 65536 exceeds the fixed limits of 200 to 2999, so the clamp puts those pages on their last
// position.
void dbgpage_ScrollToEnd() { dbgpage_ScrollForward(65536); }
void dbgpage_LineUp() { dbgpage_ScrollBack(1); }
void dbgpage_PageUp() { dbgpage_ScrollBack(15); }
void dbgpage_ScrollToStart() { dbgpage_ScrollBack(65536); }

void dbgpage_ScrollForward(i32 n) {
    const i32 page = dbgpage_State.page;
    i32* v = dbgpage_ScrollOf(page);
    // Page 9 has a scroll value but is kept from moving forward.
    if (!v || page == 9) return;
    // 64-bit, so that adding to a value near 0x7FFFFFFF on page 3 cannot overflow before the
    // clamp.
    const i64 next = static_cast<i64>(*v) + n;
    i64 limit;
    switch (page) {
        case 3: limit = 0x7FFFFFFF; break;
        case 5: case 6: limit = 1200; break;
        case 7: limit = static_cast<i64>(itemdef_Count()) - 1; break;
        case 8: limit = 256; break;
        case 10: limit = static_cast<i64>(event_EventCount) - 1; break;
        case 11: limit = 200; break;
        // Only page 12 gets here; the other scrolling pages have a case or have already returned.
        default: limit = 2999; break;
    }
    i64 r = next > limit ? limit : next;
    // An empty list gives a limit of -1, which would otherwise be stored as the position.
    if (r < 0) r = 0;
    *v = static_cast<i32>(r);
}

void dbgpage_ScrollBack(i32 n) {
    i32* v = dbgpage_ScrollOf(dbgpage_State.page);
    if (!v) return;
    const i64 next = static_cast<i64>(*v) - n;
    *v = next < 0 ? 0 : static_cast<i32>(next);
}

void dbgpage_DrawText(i32 x, i32 y, const char* text, u32 colour) {
    // x fills the upper half and y the lower; the u32 cast keeps a negative y from spilling its
    // sign into x. Null text is noted as well, since the test comes after.
    hookrec_Add("dbgpage_DrawText", nullptr, text, static_cast<i64>(x) << 32 | static_cast<u32>(y));
    if (!text) return;
    // Page coordinates are relative to (556, 100), so a first row at (10, 20) lands at (566, 120).
    draw2d_Text(&main_Canvas, x + 556, y + 100, 0, text, &gameloop_Fonts[0], colour, DRAW2D_ALIGN_LEFT);
}

void dbgpage_Draw() {
    if (!OverlayFlags.debugPages) return;
    const i32 page = dbgpage_State.page;
    if (page < 0 || page >= DBGPAGE_PAGES || !PAINTERS[page]) return;
    PAINTERS[page]();
}

f64 dbgpage_FixToFloat(i32 value) { return value * (1.0 / 65536.0); }
// The factor is 360 / 2^32. The signed cast makes angles past half a turn negative: 0xC0000000
// gives about -90.
f64 dbgpage_AngleToDegrees(u32 angle) { return static_cast<i32>(angle) * 8.381904e-8; }

// --- painters ---

void dbgpage_DrawPlayer() {
    begin();
    const dcb* o = player_State.object;
    if (!o) return;
    i32 y = 0;
    // Steps before returning, so the first row is at 20, and a row that is skipped leaves no gap.
    auto next = [&] { return y += ROW; };
    line(10, next(), WHITE, "X: %.1f", o->place.x / 65536.0);
    line(10, next(), WHITE, "Y: %.1f", o->place.y / 65536.0);
    line(10, next(), WHITE, "Z: %.1f", o->place.z / 65536.0);
    // Converted to f64 before multiplying, since the squares could overflow 32 bits.
    const f64 horizontal = std::sqrt(static_cast<f64>(o->vel[0]) * o->vel[0] + static_cast<f64>(o->vel[1]) * o->vel[1]);
    line(10, next(), WHITE, "speed: %.1f", horizontal * 0.0017085109);
    line(10, next(), WHITE, "RofR: %.1f", o->vel[2] * 4.6509464e-05 * 3720.0);
    // The top byte divides the turn into 256 steps, and 45 / 32 makes whole degrees of them:
    // 0x40000000 gives 64, then 90.
    line(10, next(), WHITE, "Phi: %i", static_cast<i32>(o->place.yaw >> 24) * 45 / 32);
    line(10, next(), WHITE, "Theta: %i", static_cast<i32>(o->place.pitch >> 24) * 45 / 32);
    line(10, next(), WHITE, "Omega: %i", static_cast<i32>(o->place.roll >> 24) * 45 / 32);
    if (o->flags & 0x20) line(10, next(), WHITE, "%s", "Parachute");
    line(10, next(), WHITE, "Location: %i", player_State.location);
    line(10, next(), WHITE, "Attribute: %i", polytrn_GetAttribute(o->place.x, o->place.y));
    char gun[96];
    player_FormatGunDebug(gun, sizeof gun);
    line(10, next(), WHITE, "%s", gun);
    for (i32 i = 0; i < 8; ++i) line(10, next(), WHITE, "Joystick%i: %4x", i + 1, joy_Input.axes[i]);
    const u32* b = joy_Input.down;
    // Word 0 is leftmost and each word shows its highest bits first, so bit 0 of b[0] is in the
    // eighth digit.
    line(10, next(), WHITE, "JoyButtons: %08x%08x%08x%08x%08x", b[0], b[1], b[2], b[3], b[4]);
    char counts[SCENE_COUNT_LINES][SCENE_COUNT_LINE];
    const i32 n = scene_ListCountLines(counts, SCENE_COUNT_LINES);
    // Up to 21 rows are used by now, which leaves the store at least 43 for these counts.
    for (i32 i = 0; i < n; ++i) line(10, next(), WHITE, "%s", counts[i]);
}

void dbgpage_DrawMission() {
    begin();
    const MissionHeader& h = mission_Header;
    line(10, 20, WHITE, "Name: %s", h.name);
    line(10, 40, WHITE, "Designer: %s", h.designer);
    line(10, 60, WHITE, "Terrain: %s", h.terrain);
    line(10, 80, WHITE, "Num Items: %i", h.itemCount);
    line(10, 100, WHITE, "Num Decorations: %i", h.decorationCount);
    line(10, 120, WHITE, "Num Markers: %i", h.markerCount);
    line(10, 140, WHITE, "Num Events: %i", static_cast<i32>(event_EventCount));
}

void dbgpage_DrawItemDefs() {
    begin();
    static const char* const KINDS[] = {"Type Null",     "Type Vehicle", "Type Decoration", "Type Person", "Type Marker",
                                        "Type Building", "Type Object",  "Type WayPoint",   "Type Effect"};
    const i32 count = static_cast<i32>(itemdef_Count());
    const i32 current = dbgpage_State.scroll[0];
    line(10, 20, WHITE, "Number: %i", count);
    line(10, 40, WHITE, "Memory: %i", count * 780);
    line(10, 60, WHITE, "Current: %i", current);
    // A scroll position at or past the count gives no definition, and the two detail rows are left
    // out.
    const ItemDef* def = current < count ? itemdef_Get(current) : nullptr;
    if (def) {
        line(10, 80, WHITE, "Type ID: %i", def->typeId);
        line(10, 100, WHITE, "%s", def->kind < 9 ? KINDS[def->kind] : "Type Unknown!");
    }
    // Ten definitions from the current one, at y 140 to 365. A null one leaves its row blank.
    for (i32 i = 0; i < 10 && current + i < count; ++i) {
        const ItemDef* d = itemdef_Get(current + i);
        if (d) line(10, 140 + 25 * i, WHITE, "%i  %s", current + i, d->name);
    }
}

void dbgpage_DrawMemory() {
    begin();
    u32 blocks = 0, used = 0, gaps = 0;
    mem_GetStats(&blocks, &used, &gaps);
    const u32 total = g_MemMgr.size;
    // The percentage is worked out in 64 bits because used * 100 passes 32 bits above about 42.9
    // million bytes. A total of 0 shows 0% instead of dividing by it.
    line(10, 20, WHITE, "Used: %i / %i (%i%%)", static_cast<i32>(used / 1024), static_cast<i32>(total / 1024),
         total ? static_cast<i32>(static_cast<u64>(used) * 100 / total) : 0);
    line(10, 40, WHITE, "Number of Heap Requests: %i", static_cast<i32>(blocks));
}

void dbgpage_DrawParticles() {
    begin();
    line(10, 20, WHITE, "Current Particle Count:  %ld", static_cast<long>(ptl_CountLive()));
    i32 y = 40;
    // Each definition takes two rows, 40 in y, so 16 fit between 40 and 640.
    for (i32 i = dbgpage_State.particleScroll; i >= 0 && i < ptl_DefCount && ptl_Defs && y <= 640; ++i) {
        line(10, y, WHITE, "%02ld   %s", static_cast<long>(i), ptl_Defs[i].name);
        line(10, y + ROW, WHITE, "      %s", ptl_Defs[i].id);
        y += 2 * ROW;
    }
}

void dbgpage_DrawTerrain() {
    begin();
    char lines[32][80];
    i32 width = 0, count = 0;
    polytrn_GetInfoText(lines, &width, &count);
    for (i32 i = 0; i < count && i < 32; ++i) line(10, 20 + ROW * i, WHITE, "%s", lines[i]);
}

void dbgpage_DrawTriggers() {
    begin();
    i32 y = 20;
    // One row each from y 20 to 640 shows at most 32 triggers, starting at page 10's scroll
    // position.
    for (i32 i = dbgpage_State.scroll[3]; i >= 0 && i < static_cast<i32>(event_EventCount) && y <= 640; ++i, y += ROW) {
        i32 triggered = 0;
        event_GetTriggeredFlag(i, &triggered);
        line(10, y, WHITE, "%i  %s", i, triggered ? "Triggered" : "Not Triggered");
    }
}

// The last three pages are painted by the modules that own the data, without begin() or line()
// here.
void dbgpage_CharAttrPage() { charattr_DrawDebugPage(); }
void dbgpage_ScriptPage() { wac_DrawStatus(); }
void dbgpage_CraftTargetPage() { objbehav_WeaponDebugText(); }
