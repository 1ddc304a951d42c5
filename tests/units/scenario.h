// The units tests' scenario runner: objects, commands at ticks and one line of dumped
// fields a tick, run in the game's per-tick order: the input pass (the commands posted
// for this tick, then the scripted ones, dispatched to the local player's current weapon
// slot), the local player's frame (the register animators and one step of the current
// slot) and the world update (each added object's animation step moving it).
//
// Commands: "press" (the fire key goes down and gives the fire command), "release",
// "fire" (the fire command alone), "reload", "switch N" (slot N becomes pending and the
// current slot is switched away from, as the player's weapon keys do), "anim O S" (object
// O plays slot S), "request O S" (object O asks for slot S), "water L" (the water level,
// 16.16), "z Z" (the local player's height).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

struct dcb;
struct WeaponSlot;

class Scenario {
public:
    void add(dcb* object) { objects_.push_back(object); }
    void at(u32 tick, const std::string& command) { steps_.push_back({tick, command}); }
    // Ticks 0..n-1; the lines that dump gives for each tick (empty lines are left out).
    std::vector<std::string> run(u32 ticks, const std::function<std::string(u32 tick)>& dump);
    // Rounds that left through the fire path: in all, and in the tick being run.
    u32 shots() const { return shots_; }
    u32 shotsThisTick() const { return tickShots_; }
    // Each added object's world step of the last tick.
    const i32* step(size_t object) const { return steps3_[object].v; }

private:
    struct Step {
        u32 tick;
        std::string command;
    };
    struct Vec {
        i32 v[3];
    };
    void apply(const std::string& command, std::vector<i32>* commands);
    void dispatch(i32 command);

    std::vector<dcb*> objects_;
    std::vector<Step> steps_;
    std::vector<Vec> steps3_;
    u32 shots_ = 0, tickShots_ = 0;
};

// "state requested ticksLeft rounds burst" of a slot.
std::string scenario_SlotFields(const WeaponSlot* slot);
