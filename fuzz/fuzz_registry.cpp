// The registry store's reader: any text is read without a fault, and what it gives is
// written and read back to the same store, text and values byte for byte.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/sys/registry.h"

const char fuzz_TargetName[] = "fuzz_registry";

namespace {

bool same(const PlRegStore& a, const PlRegStore& b) {
    if (a.sections.size() != b.sections.size()) return false;
    for (size_t i = 0; i < a.sections.size(); ++i) {
        const PlRegSection &x = a.sections[i], &y = b.sections[i];
        if (x.path != y.path || x.values.size() != y.values.size()) return false;
        for (size_t j = 0; j < x.values.size(); ++j)
            if (x.values[j].name != y.values[j].name || x.values[j].type != y.values[j].type ||
                x.values[j].data != y.values[j].data)
                return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) return 0;
    PlRegStore store;
    pl_RegParse(reinterpret_cast<const char*>(data), size, &store);
    const std::string text = pl_RegFormat(store);
    PlRegStore back;
    fuzz_Check(pl_RegParse(text.data(), text.size(), &back) == 0, "the written store has lines its reader skips");
    fuzz_Check(same(store, back), "the written store reads differently");
    fuzz_Check(pl_RegFormat(back) == text, "the store is not written the same way twice");
    return 0;
}
