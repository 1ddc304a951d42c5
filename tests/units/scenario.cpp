// The scenario runner.
#include "tests/units/scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "core/key.h"
#include "shell/input.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "units/animmap.h"
#include "units/player.h"
#include "units/wpnslots.h"
#include "world/action.h"
#include "world/dcb.h"
#include "world/hookrec.h"

namespace {

constexpr i32 kReloadCommand = 190;

// The key of the fire command's row.
u16 fireKey() { return input_CommandTable[WPN_FIRE_COMMAND].key; }

}  // namespace

// Key states, slots, objects and water change here at once, while fire and reload are only queued
// in commands. So within one tick a "release" listed after a "press" clears the key before the
// press's fire command is dispatched.
void Scenario::apply(const std::string& command, std::vector<i32>* commands) {
    std::istringstream in(command);
    std::string what;
    in >> what;
    // Numbers left out of the command stay 0, so a bare "switch" means slot 0.
    i32 a = 0, b = 0;
    in >> a >> b;
    if (what == "press") {
        KeyDownTable[fireKey()] = 1;
        commands->push_back(WPN_FIRE_COMMAND);
    } else if (what == "release") {
        KeyDownTable[fireKey()] = 0;
    } else if (what == "fire") {
        commands->push_back(WPN_FIRE_COMMAND);
    } else if (what == "reload") {
        commands->push_back(kReloadCommand);
    } else if (what == "switch") {
        // A slot out of range or without a weapon is passed over silently, whereas a bad object
        // index in "anim" or "request" falls through to the test failure below.
        WeaponSlot* to = player_State.slotTable && a >= 0 && a < WPNSLOTS_COUNT ? &player_State.slotTable[a] : nullptr;
        if (to && to->weapon) {
            player_State.pendingSlot = to;
            wpnslots_RequestSwitchFrom(player_State.currentSlot);
        }
    } else if (what == "anim" && a >= 0 && static_cast<size_t>(a) < objects_.size()) {
        objects_[a]->animSlot = b;
    } else if (what == "request" && a >= 0 && static_cast<size_t>(a) < objects_.size()) {
        objects_[a]->animRequest = b;
    } else if (what == "water") {
        env_WaterLevel = a;
    } else if (what == "z" && player_State.object) {
        player_State.object->place.z = a;
    } else {
        ADD_FAILURE() << "unknown scenario command: " << command;
    }
}

// Ids other than these two are ignored, which matters for posted commands, as they come straight
// from the game's queue.
void Scenario::dispatch(i32 command) {
    if (command == WPN_FIRE_COMMAND) wpnslots_RequestFire(player_State.currentSlot);
    else if (command == kReloadCommand) wpnslots_RequestReload(player_State.currentSlot);
}

std::vector<std::string> Scenario::run(u32 ticks, const std::function<std::string(u32)>& dump) {
    std::vector<std::string> lines;
    // Sized once per run, so objects must be added before it. The steps start at zero and carry
    // over from tick to tick.
    steps3_.assign(objects_.size(), Vec{});
    for (u32 t = 0; t < ticks; ++t) {
        gameloop_GameTick = t;
        // Emptying the records each tick makes the count below cover this tick's rounds alone.
        hookrec_Clear();
        std::vector<i32> commands;
        for (const Step& s : steps_)
            if (s.tick == t) apply(s.command, &commands);
        // The input pass: what was posted for this tick, then the tick's own commands.
        GameCommand posted[INPUT_DEFERRED_COMMANDS];
        const u32 n = input_DeferredCount;
        for (u32 i = 0; i < n; ++i) posted[i] = input_DeferredQueue[i];
        // The queue is copied and emptied before dispatching, so a command posted from here on
        // waits for the next tick.
        input_DeferredCount = 0;
        for (u32 i = 0; i < n; ++i) dispatch(posted[i].id);
        for (i32 c : commands) dispatch(c);
        // The local player's frame.
        action_UpdateCtrlRegAnims();
        wpnslots_Update(player_State.currentSlot);
        // The world update.
        for (size_t i = 0; i < objects_.size(); ++i) {
            dcb* o = objects_[i];
            animmap_UpdateObjectMotion(steps3_[i].v, o->anim, o);
            o->place.x += steps3_[i].v[0];
            o->place.y += steps3_[i].v[1];
            o->place.z += steps3_[i].v[2];
        }
        // Counted before dump is called, so that dump can read shotsThisTick and shots with this
        // tick included.
        tickShots_ = hookrec_Count("client_FireRound");
        shots_ += tickShots_;
        std::string line = dump(t);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::string scenario_SlotFields(const WeaponSlot* s) {
    // Five ints of at most 11 characters, four spaces and the terminator need 60 bytes.
    char text[96];
    snprintf(text, sizeof text, "%d %d %d %d %d", s->state, s->requested, s->ticksLeft, s->rounds, s->burstCount);
    return text;
}
