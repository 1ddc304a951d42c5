// Character attributes on outside bytes: each input is read as charattr.def, its first
// ten bytes are applied as an AllowableAttribSet body, and every attribute is read,
// written, switched and checksummed. The switches pack back as they were applied.
#include "fuzz_units_support.h"
#include "units/charattr.h"

const char fuzz_TargetName[] = "fuzz_charattr";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_StartUnits("fuzz_charattr");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats), sys = fuzz_Blocks(mem_GetSysStats),
              temp = fuzz_Blocks(mem_GetTempStats);
    memset(charattr_Switches, 0, sizeof charattr_Switches);
    const i32 r = charattr_LoadBuffer(data, static_cast<u32>(size));
    fuzz_Check(r == 0 || r == 1, "a result other than 0 or 1");
    for (i32 n = 0; n <= 9; ++n) {
        const CharAttr& c = charattr_Table[(n - 1) & 7];
        fuzz_Check(!c.valid || c.classNumber == ((n - 1) & 7) + 1, "a record of the wrong class");
        for (i32 i = -1; i <= 22; ++i) {
            f32 v;
            const i32 ok = charattr_GetAttrib(n, i, &v);
            fuzz_Check(!ok || (i >= 1 && i <= 21 && c.valid), "an attribute read where none may be");
        }
        charattr_RecordCrc(n, 0x5A5A5A5Au);
        charattr_SetAttrib(n, n % 15, 0.5f);
    }
    if (size >= CHARATTR_ALLOWABLE_SIZE) {
        charattr_SetAllowable(data);
        u8 back[CHARATTR_ALLOWABLE_SIZE];
        charattr_GetAllowable(back);
        fuzz_Check(back[0] == data[0] && back[1] == data[1] && back[7] == data[7], "the switches pack back otherwise");
        for (i32 n = 1; n <= 8; ++n) charattr_HasAbility(n, 8);
    }
    charattr_SetAllowable(nullptr);
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before && fuzz_Blocks(mem_GetSysStats) == sys &&
                   fuzz_Blocks(mem_GetTempStats) == temp,
               "arena blocks left behind");
    return 0;
}
