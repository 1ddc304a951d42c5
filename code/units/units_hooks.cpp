// Stand-ins for the parts of the vehicles, soldiers and AI not built yet: each call is
// only noted.
#include "units/units_hooks.h"

#include "units/ai.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "cockpit/cockpit_hooks.h"
#include "core/key.h"
#include "shell/input.h"
#include "shell/inputcmd.h"
#include "shell/shell_hooks.h"

void ai_ForgetTarget(dcb* object) {
    hookrec_Add("ai_ForgetTarget", object);
    if (!object) return;
    for (AiBlock& b : ai_Blocks) {
        if (b.target == object) b.target = nullptr;
        if (b.assigned == object) b.assigned = nullptr;
    }
}

void organic_MoveBody(dcb* object) { hookrec_Add("organic_MoveBody", object); }

void player_RefillWeapons() { hookrec_Add("player_RefillWeapons"); }

void player_UpdateWeaponPose() {
    hookrec_Add("player_UpdateWeaponPose", player_State.object);
    if (player_State.object) player_State.weaponPlace = player_State.object->place;
}

i32 kstn_fire(ActionSlot* a, intptr_t, dcb* o) {
    hookrec_Add("kstn_fire", o, a);
    return 0;
}

// --- the in-game input's calls ---

i32 player_RecoilPitchKick = 0;
i32 player_FriendlySelectMode = 0;

i32 kstn_InputCommand(i32, i32, i32, i32, i32) { return 0; }
i32 kstn_InputTick(i32, i32, i32, i32, i32) { return 0; }
i32 troop_InputCommand(i32, i32, i32, i32, i32) { return 0; }
i32 troop_InputTick(i32, i32, i32, i32, i32) { return 0; }

void player_MouseEvent(u32 code, u32) {
    if (CommandMapFlag) {
        if (code == KEY_MOUSE_MOVE || code == KEY_MOUSE_LEFT_DOWN) cmap_MouseEvent(code);
        if (code == KEY_MOUSE_MOVE || code == KEY_MOUSE_LEFT_DOWN || code == KEY_MOUSE_RIGHT_DOWN ||
            code == KEY_MOUSE_MIDDLE_DOWN)
            return;
    }
    if (code == KEY_MOUSE_MOVE) return;
    for (u32 n = 0; n < MouseList.count; ++n) {
        u32 row = MouseList.rows[n];
        const KeyBinding& b = input_CommandTable[row];
        bool ok = (b.modKey && b.modKey < 256 && KeyDownTable[b.modKey]) || (b.modMouse && (MouseState.buttons & b.modMouse)) ||
                  (!b.modKey && !b.modMouse);
        if (ok && input_MatchMouseBinding(code, row, gameloop_GameTick, 0, 0, 0, 0)) return;
    }
}

void player_CycleFriendlyUnit() { hookrec_Add("player_CycleFriendlyUnit"); }
void player_CycleObjectiveMarker(i32 direction) { hookrec_Add("player_CycleObjectiveMarker", nullptr, nullptr, direction); }
void player_CycleTeamObjective(i32 direction) { hookrec_Add("player_CycleTeamObjective", nullptr, nullptr, direction); }
void player_OnRemoveWeap(dcb* player, i32 value) { hookrec_Add("player_OnRemoveWeap", player, nullptr, value); }
