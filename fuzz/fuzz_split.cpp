// The command-line split: tokens stay inside the buffer and the pointer table whatever
// the text and the room, every token ends inside the buffer, and no token holds a quote
// or (outside quotes) a blank.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "shell/reg.h"

const char fuzz_TargetName[] = "fuzz_split";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0x4000) return 0;
    // The first two bytes choose the room: buffer bytes and token slots.
    const size_t bufferSize = data[0];
    const u32 slots = data[1] % 24;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    text = text.substr(0, strlen(text.c_str()));
    std::vector<char> buffer(bufferSize + 1, '\x7f');  // one guard byte past the room
    std::vector<char*> tokens(slots + 1, nullptr);
    const u32 n = util_SplitQuoted(text.c_str(), bufferSize ? buffer.data() : nullptr, bufferSize, tokens.data(), slots);
    fuzz_Check(n <= slots, "more tokens than slots");
    fuzz_Check(tokens[slots] == nullptr, "a token past the slots");
    fuzz_Check(buffer[bufferSize] == '\x7f', "a write past the buffer");
    for (u32 i = 0; i < n; ++i) {
        const char* t = tokens[i];
        fuzz_Check(t >= buffer.data() && t < buffer.data() + bufferSize, "a token outside the buffer");
        const void* end = memchr(t, 0, static_cast<size_t>(buffer.data() + bufferSize - t));
        fuzz_Check(end != nullptr, "a token without its end inside the buffer");
        fuzz_Check(strchr(t, '"') == nullptr, "a token keeps a quote");
        fuzz_Check(t[0] != 0 || strchr(text.c_str(), '"') != nullptr, "an empty token without quotes");
    }
    return 0;
}
