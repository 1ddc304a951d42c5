// The soldiers' input binding.
#include "units/troop.h"

#include <cstdio>

#include "core/key.h"
#include "net/net_hooks.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "units/player.h"
#include "units/wpnslots.h"
#include "world/dcb.h"

namespace {

// While this bit of gameloop_DebugFlags is set, the move and look keys shift the gun model in
// steps and request no movement (moveKey).
constexpr u32 kDebugGunMove = 32;
constexpr u32 kDebugFlag800 = 0x800;
// Angles here are 32-bit with a full turn at 2^32, so 0x2F000000 is 47/256 of a circle. The prone
// cap is exactly half of it.
constexpr u32 kPitchCap = 0x2F000000;       // about 66.1 degrees
constexpr u32 kPitchCapProne = 0x17800000;  // about 33.0 degrees

// Direction code (1 forward, 2 back, 4 left, 8 right) to octant; -1 for opposite keys.
constexpr i8 kOctant[16] = {0, 0, 4, -1, 2, 1, 3, 2, 6, 7, 5, 6, -1, 0, 4, -1};

}  // namespace

// Packs the octant into bits 0 to 2 and the speed into bits 3 and 4. Run with forward and left
// gives code 5, octant 1 and speed 2, so the word is 1 | 2 << 3 = 17.
u32 troop_StanceFromRequest(u32 request, u32 prone, u32 crouch) {
    u32 code = 0;
    if (request & MOVE_FORWARD) code |= 1;
    if (request & MOVE_BACK) code |= 2;
    if (request & MOVE_LEFT) code |= 4;
    if (request & MOVE_RIGHT) code |= 8;
    u32 speed = 0, octant = 0;
    // Run without a direction still counts as movement: code 0 maps to octant 0, so the result
    // equals running forward.
    if (code || (request & MOVE_RUN)) {
        speed = (request & MOVE_RUN) ? 2 : 1;
        // Codes 3, 12 and 15 hold only opposing keys and stand still. With a third key the pair
        // cancels: forward, back and left (7) gives octant 2, the same as left alone. The -1 must
        // not reach the word, since as unsigned it would set every bit.
        if (kOctant[code] < 0) speed = 0;
        else octant = static_cast<u32>(kOctant[code]);
    }
    u32 w = octant | speed << 3;
    if (prone) w |= STANCE_PRONE_BIT;
    if (crouch) w |= STANCE_CROUCH_BIT;
    if (request & MOVE_JUMP) w |= STANCE_JUMP;
    if (request & MOVE_TURN_LEFT) w |= STANCE_TURN_LEFT;
    if (request & MOVE_TURN_RIGHT) w |= STANCE_TURN_RIGHT;
    if (request & MOVE_LOOK_UP) w |= STANCE_LOOK_UP;
    if (request & MOVE_LOOK_DOWN) w |= STANCE_LOOK_DOWN;
    return w;
}

i32 troop_UpdateControls(i32, i32, i32, i32, i32) {
    dcb* o = player_State.object;
    if (!o) return 0;
    // The whole word is rebuilt each time, so a bit whose key was released drops out. Crouch and
    // prone come from the stored switches, not from the request.
    o->stance = troop_StanceFromRequest(player_MovementRequest, player_State.proneSwitch, player_State.crouchSwitch);
    return 1;
}

namespace {

// A movement key, or in gun-move mode the developer's gun step.
void moveKey(u32 bit, i32 gunStep) {
    if (gameloop_DebugFlags & kDebugGunMove) player_MoveGunModel(gunStep);
    else player_MovementRequest |= bit;
}

}  // namespace

// Returns 1 even when the command finds no object or weapon to act on; 0 is kept for numbers not
// listed here.
i32 troop_Command(i32 command, i32 p1, i32, i32, i32 last) {
    PlayerState& P = player_State;
    dcb* o = P.object;
    switch (command) {
    case 28: case 35: case 37: case 38: case 151: case 153: case 163: return 1;
    case 6: player_ToggleScope(); return 1;
    case 14: player_ToggledSetting = !player_ToggledSetting; return 1;
    case 17: player_GunViewSetting = (player_GunViewSetting + 1) & 3; return 1;
    case 27: player_HudDetail = player_HudDetail >= 3 ? 0 : player_HudDetail + 1; return 1;
    case 30:
        P.viewMode = 0;
        P.viewToggle[0] = !P.viewToggle[0];
        return 1;
    case 51:
        // Commands 30 and 51 each undo the other's state. The negation turns mode 0 into 1, and
        // both 1 and 2 into 0.
        P.viewToggle[0] = 0;
        P.viewMode = !P.viewMode;
        return 1;
    case 59: {
        // A non-zero p1 sets the scale outright; otherwise it moves by 4, downward with the
        // reverse flag. The result stays in 128..511: 508 + 4 = 512 becomes 511, and the next step
        // down gives 507.
        i32 v = p1 ? p1 : GameSetup.scopeScale + (last ? -4 : 4);
        if (v <= 128) v = 128;
        else if (v >= 512) v = 511;
        GameSetup.scopeScale = v;
        char number[16];
        snprintf(number, sizeof number, "%i", v);
        char text[128];
        snprintf(text, sizeof text, "%s %s", lang_GetText("Misc", "STRMISC38"), number);
        msglist_AddSystem(text, 0xFFFFFFFFu);
        return 1;
    }
    case 62: P.viewMode = 2; return 1;
    case 120: player_RefillWeapons(); return 1;
    case 121: player_ToggleUnlimitedAmmo(); return 1;
    case 122: if (o) o->hp = 8192; return 1;
    case 125: if (o) o->mana = 8192; return 1;
    case 123: gameloop_DebugFlags ^= kDebugFlag800; return 1;
    case 124: server_SetFireMissionsAvailable(8); return 1;
    case 140: case 141: if (P.currentSlot) wpnslots_RequestFire(P.currentSlot); return 1;
    case 142:
        moveKey(MOVE_BACK, 6);
        key_SetScrollLock(0);
        return 1;
    case 143: moveKey(MOVE_FORWARD, 5); return 1;
    case 145: moveKey(MOVE_LOOK_DOWN, 2); return 1;
    case 146: moveKey(MOVE_LOOK_UP, 1); return 1;
    case 147: moveKey(MOVE_LEFT, 3); return 1;
    case 148: moveKey(MOVE_RIGHT, 4); return 1;
    // Jump and the two turn keys bypass moveKey, so they keep working in gun-move mode.
    case 144: player_MovementRequest |= MOVE_JUMP; return 1;
    case 149: player_MovementRequest |= MOVE_TURN_LEFT; return 1;
    case 150: player_MovementRequest |= MOVE_TURN_RIGHT; return 1;
    case 152: if (o) o->place.pitch = 0; return 1;
    case 155:
        if (o) {
            const u32 cap = (o->stance & STANCE_PRONE_BIT) ? kPitchCapProne : kPitchCap;
            // p1 counts 65536ths of a turn. The sum is made in 64 bits from the signed pitch so
            // that it can't wrap before the cap is applied: 0x2E000000 with p1 = 0x200 gives
            // 0x30000000, which is cut to 0x2F000000.
            i64 pitch = static_cast<i32>(o->place.pitch) + static_cast<i64>(p1) * 65536;
            if (pitch > static_cast<i64>(cap)) pitch = cap;
            o->place.pitch = static_cast<u32>(pitch);
        }
        return 1;
    case 156: if (o) o->place.pitch -= static_cast<u32>(p1) * 65536u; return 1;
    // The unsigned product lets yaw wrap around the full circle.
    case 157: if (o) o->place.yaw -= static_cast<u32>(p1) * 65536u; return 1;
    case 158: if (o) o->place.yaw += static_cast<u32>(p1) * 65536u; return 1;
    case 159: player_MovementRequest |= MOVE_RUN; return 1;
    case 161: case 162: case 164:
        // The command numbers are the STANCE_ codes themselves, so they pass straight through. The
        // crouch and prone switches are not changed here.
        player_SendStanceReq(command);
        key_SetScrollLock(0);
        return 1;
    case 181: case 182: case 183: case 184: case 185: case 186: case 187: case 188: case 189:
        // Commands 181 to 189 select categories 1 to 9; category 0 has no command here.
        player_SelectWeaponCategory(command - 180);
        return 1;
    case 190: if (P.currentSlot) wpnslots_RequestReload(P.currentSlot); return 1;
    case 191: player_CycleWeapon(last == 0 ? 1 : -1); return 1;
    case 192: player_CycleSightMode(1); return 1;
    case 193: player_CycleSightMode(-1); return 1;
    case 194: player_CycleScopeZoom(last == 0 ? 1 : -1); return 1;
    case 434: input_PostDeferredCommand(143, gameloop_GameTick, 0, 0, 0); return 1;
    default: return 0;
    }
}
