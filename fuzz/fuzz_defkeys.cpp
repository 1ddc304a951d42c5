// Default bindings files from outside: each input is read as "def_keys.bin" is read. A
// file the reader refuses leaves the default set; one it takes gives at most 175 entries
// that end their texts in their fields and hold only keys and buttons the game has, and
// the set written into a profile record reads back the same.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "shell/controls.h"
#include "shell/input.h"
#include "shell/profile.h"

const char fuzz_TargetName[] = "fuzz_defkeys";

namespace {

// The default set as bytes: its count, then each entry as stored.
std::vector<u8> setBytes() {
    std::vector<u8> out(4 + CONTROLS_MAX_BINDINGS * CONTROLS_BINDING_SIZE);
    memcpy(out.data(), &controls_DefaultKeyCount, 4);
    for (u32 i = 0; i < controls_DefaultKeyCount; ++i)
        controls_EncodeBinding(&controls_DefaultKeys[i], out.data() + 4 + i * CONTROLS_BINDING_SIZE);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    input_RestoreCommandTable();
    input_SortBindings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 * (PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE)) return 0;
    controls_BuildDefaultKeys();
    std::vector<u8> bytes(data, data + size);
    std::vector<u8> before = setBytes();
    if (!controls_ReadDefaultKeys(bytes.data(), static_cast<u32>(bytes.size()))) {
        fuzz_Check(setBytes() == before, "a refused file changed the default set");
        return 0;
    }
    fuzz_Check(controls_DefaultKeyCount <= CONTROLS_MAX_BINDINGS, "more entries than a profile holds");
    for (u32 i = 0; i < controls_DefaultKeyCount; ++i) {
        const StoredBinding& s = controls_DefaultKeys[i];
        fuzz_Check(memchr(s.consoleName, 0, sizeof s.consoleName) != nullptr, "a console name runs past its field");
        fuzz_Check(s.key <= 254 && s.modKey <= 254, "a key past the key table");
        fuzz_Check(s.joy <= INPUT_JOY_BUTTONS && s.modJoy <= INPUT_JOY_BUTTONS, "a joystick button past the buttons");
        KeyBinding* row = controls_BindingRow(&s);
        fuzz_Check(!row || (row >= input_CommandTable && row < input_CommandTable + INPUT_COMMAND_ROWS),
                   "a binding's row outside the table");
    }

    // A new profile takes the set; its record, as "def_keys.bin" holds one, reads back the same.
    std::vector<u8> first = setBytes();
    static PlayerProfile p;
    profile_SetDefaults(&p);
    std::vector<u8> file(PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE);
    profile_EncodeRecord(&p, file.data() + PROFILE_HEADER_SIZE);
    fuzz_Check(controls_ReadDefaultKeys(file.data(), static_cast<u32>(file.size())) == 1,
               "a written record is refused");
    fuzz_Check(setBytes() == first, "the written record reads differently");
    return 0;
}
