// The update wizard's INI reader on files from outside (configurations, command files,
// update.lst, state files): every key the wizard asks for is looked up, repeated keys and
// lines are walked, and each value must be what the syntax allows.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "update/ini.h"

const char fuzz_TargetName[] = "fuzz_update_ini";

namespace {

void checkValue(const char* v, size_t size) {
    const size_t n = strnlen(v, size);
    fuzz_Check(n < size, "a value without its terminator");
    fuzz_Check(!memchr(v, ';', n) && !memchr(v, '\n', n) && !memchr(v, '\r', n), "a value with its end in it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    if (!ini_LoadText(reinterpret_cast<const char*>(data), static_cast<u32>(size))) return 0;
    static const char* const kSections[] = {"HEADER", "PRECHECK", "EXECUTE", "COPY", "REMOVE", "ADD", "UPDATE"};
    static const char* const kKeys[] = {"CMD", "URL", "DLG", "PRD", "DRIVE", "DIR", "LOCAL", "TERRITORY", "EXE", "DST",
                                        "PRODUCT", "REVEXE", "UPD", "RESEXE", "SRC", "CCBIN", "WIZ", "COPY", "REMOVE",
                                        "FILE", "DAT"};
    for (const char* s : kSections) {
        for (const char* k : kKeys) {
            char v[128];
            u32 n = 0;
            if (ini_GetKey(s, k, v, sizeof v, &n)) checkValue(v, sizeof v);
            char small[3];
            if (ini_GetKey(s, k, small, sizeof small, nullptr)) checkValue(small, sizeof small);
        }
        if (ini_FindSection(s)) {
            char v[128];
            int guard = 0;
            while (ini_NextKey("FILE", v, sizeof v, nullptr)) {
                checkValue(v, sizeof v);
                fuzz_Check(++guard <= (1 << 20), "repeated keys without end");
            }
        }
    }
    ini_FindSection("HEADER");
    char line[128];
    while (ini_NextLine(line, sizeof line)) fuzz_Check(strnlen(line, sizeof line) < sizeof line, "a cut line too long");
    ini_Free();
    return 0;
}
