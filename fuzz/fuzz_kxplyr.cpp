// Player profile files from outside: each input is read as "kxplyr.sav" is read. A file
// the reader refuses changes nothing; one it takes must give profiles whose texts end in
// their fields and whose counts and indexes lie in their tables, that write out and read
// back to the same bytes, and whose bindings touch only their own rows of the table.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "shell/controls.h"
#include "shell/input.h"
#include "shell/profile.h"

const char fuzz_TargetName[] = "fuzz_kxplyr";

namespace {

std::vector<u8> image() {
    std::vector<u8> out(PROFILE_FILE_SIZE);
    profile_WriteImage(out.data());
    return out;
}

bool ended(const char* field, size_t size) { return memchr(field, 0, size) != nullptr; }

void checkProfile(const PlayerProfile& p) {
    fuzz_Check(ended(p.name, sizeof p.name), "a name runs past its field");
    for (const auto& macro : p.macros) fuzz_Check(ended(macro, PROFILE_MACRO), "a macro runs past its field");
    fuzz_Check(p.bindingCount >= 0 && p.bindingCount <= static_cast<i32>(CONTROLS_MAX_BINDINGS), "binding count");
    fuzz_Check(p.face >= 0 && p.face < static_cast<i32>(PROFILE_FACES), "face outside the face table");
    fuzz_Check(p.flagIndex >= 0 && p.flagIndex < static_cast<i32>(PROFILE_FLAG_WORDS), "mission-flag index");
    fuzz_Check(p.character >= 1 && p.character <= 5, "character");
    fuzz_Check(p.mouseScale >= 1 && p.mouseScale <= 511, "mouse scale");
    fuzz_Check(p.scopeScale >= 0 && p.scopeScale <= 383, "scope scale");
    fuzz_Check(p.viewSet >= 0 && p.viewSet <= 2 && p.targetingSet >= 0 && p.targetingSet <= 1, "view sets");
    fuzz_Check(p.targetingDevice >= 1 && p.targetingDevice <= 2, "targeting device");
    fuzz_Check(p.flightControlDevice >= 1 && p.flightControlDevice <= 3, "flight-control device");
    for (const StoredBinding& s : p.bindings) {
        fuzz_Check(ended(s.consoleName, sizeof s.consoleName), "a console name runs past its field");
        fuzz_Check(s.key <= 254 && s.modKey <= 254, "a key past the key table");
        fuzz_Check(s.joy <= INPUT_JOY_BUTTONS && s.modJoy <= INPUT_JOY_BUTTONS, "a joystick button past the buttons");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    input_RestoreCommandTable();
    input_SortBindings();
    controls_BuildDefaultKeys();
    for (PlayerProfile& p : profile_List) profile_SetDefaults(&p);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * PROFILE_FILE_SIZE) return 0;
    std::vector<u8> bytes(data, data + size);  // exactly its size: a read past it is caught
    std::vector<u8> before = image();
    if (!profile_ReadImage(bytes.data(), static_cast<u32>(bytes.size()))) {
        fuzz_Check(image() == before, "a refused file changed the profiles");
        return 0;
    }
    for (const PlayerProfile& p : profile_List) checkProfile(p);
    std::vector<u8> first = image();
    fuzz_Check(profile_ReadImage(first.data(), static_cast<u32>(first.size())) == 1, "a written file is refused");
    fuzz_Check(image() == first, "the written file reads differently");

    // Applied to the table, the bindings change only the inputs and flags of the
    // user-bindable rows that hold their commands.
    for (PlayerProfile& p : profile_List) {
        input_RestoreCommandTable();
        input_SortBindings();
        static KeyBinding sorted[INPUT_COMMAND_ROWS];
        memcpy(sorted, input_CommandTable, sizeof sorted);
        profile_Current = &p;
        controls_ApplyProfileBindings();
        for (u32 i = 0; i < INPUT_COMMAND_ROWS; ++i) {
            const KeyBinding &a = sorted[i], &b = input_CommandTable[i];
            fuzz_Check(a.id == b.id && a.category == b.category && !strcmp(a.consoleName, b.consoleName),
                       "a binding changed a row's command");
            if (!(a.flags & INPUT_FLAG_BINDABLE))
                fuzz_Check(a.flags == b.flags && a.key == b.key && a.mouse == b.mouse && a.joy == b.joy,
                           "a binding changed a fixed row");
        }
    }
    profile_Current = &profile_List[0];
    return 0;
}
