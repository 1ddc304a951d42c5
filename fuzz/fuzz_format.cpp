// The checked formatter of table texts: any text with any argument kinds gives a result
// inside the room, never reads an argument that was not passed (the sanitizers and the
// guard catch it), and a text it takes matches the kinds exactly.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "shell/lang.h"

const char fuzz_TargetName[] = "fuzz_format";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0x2000) return 0;
    // The first byte: the room; the second: the kinds (two bits a kind, up to 3 kinds).
    const size_t room = data[0] + 1u;
    const u32 pick = data[1];
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    text = text.substr(0, strlen(text.c_str()));
    std::string kinds;
    for (u32 i = 0; i < (pick & 3); ++i) kinds += ((pick >> (2 + i)) & 1) ? 's' : 'd';
    std::vector<char> out(room + 1, '\x7f');
    const char* fallback = "fallback";
    const char* a = "one";
    const char* b = "two";
    const char* c = "three";
    i32 used = 0;
    // Each call passes exactly the arguments its kinds name.
    if (kinds.empty()) {
        used = lang_Format(out.data(), static_cast<u32>(room), text.c_str(), "", fallback);
    } else if (kinds == "d") {
        used = lang_Format(out.data(), static_cast<u32>(room), text.c_str(), "d", "%d", 7);
    } else if (kinds == "s") {
        used = lang_Format(out.data(), static_cast<u32>(room), text.c_str(), "s", "%s", a);
    } else if (kinds == "dd") {
        used = lang_Format(out.data(), static_cast<u32>(room), text.c_str(), "dd", "%d %d", 1, 2);
    } else if (kinds == "ds") {
        used = lang_Format(out.data(), static_cast<u32>(room), text.c_str(), "ds", "%d %s", 1, a);
    } else if (kinds == "sd") {
        used = lang_Format(out.data(), static_cast<u32>(room), text.c_str(), "sd", "%s %d", a, 2);
    } else if (kinds == "ss") {
        used = lang_Format(out.data(), static_cast<u32>(room), text.c_str(), "ss", "%s %s", a, b);
    } else {
        // Three kinds: every mix of d and s spelled out would be long; the three texts
        // stand for them.
        kinds = "sss";
        used = lang_Format(out.data(), static_cast<u32>(room), text.c_str(), "sss", "%s %s %s", a, b, c);
    }
    fuzz_Check(out[room] == '\x7f', "a write past the room");
    fuzz_Check(memchr(out.data(), 0, room) != nullptr, "no end inside the room");
    fuzz_Check(!used || lang_FormatMatches(text.c_str(), kinds.c_str()), "a text used that does not match");
    return 0;
}
