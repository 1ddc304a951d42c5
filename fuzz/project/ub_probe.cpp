// Not a reader: a target that overflows a signed integer on its first input, so that the
// tests can check a report of undefined behaviour fails a fuzz run.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    volatile int big = 0x7FFFFFF0 + static_cast<int>(size > 0 ? data[0] : 0);
    volatile int sum = big + 0x7FFFFFF0;
    return sum == 1 ? 1 : 0;
}
