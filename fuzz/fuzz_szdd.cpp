// SZDD expansion of files from outside: a result never passes the buffer, a compressed
// file gives exactly its header's length or an error, and anything else is copied as it
// is.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/lz32/lz32.h"

const char fuzz_TargetName[] = "fuzz_szdd";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<u8> out(1u << 20);
    const LONG r = pl_LzExpandBuffer(data, static_cast<u32>(size), out.data(), static_cast<u32>(out.size()));
    fuzz_Check(r <= static_cast<LONG>(out.size()), "more bytes than the buffer holds");
    if (pl_LzIsCompressed(data, static_cast<u32>(size))) {
        if (r >= 0) {
            fuzz_Check(size >= 14, "a result from a cut header");
            const u32 length = u32(data[10]) | u32(data[11]) << 8 | u32(data[12]) << 16 | u32(data[13]) << 24;
            fuzz_Check(static_cast<u32>(r) == length, "not the header's length");
        }
    } else if (size <= out.size()) {
        fuzz_Check(r == static_cast<LONG>(size), "a plain file not copied whole");
        fuzz_Check(!size || !memcmp(out.data(), data, size), "a plain file changed");
    }
    return 0;
}
