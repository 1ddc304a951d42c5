// The update wizard's item texts ("name,time,size") from a command file or update.lst:
// each line is parsed, its name judged, the item added, and the list pruned against the
// working folder. A name that passes may not lead out of the folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "update/item.h"

const char fuzz_TargetName[] = "fuzz_update_item";

namespace {

bool leadsOut(const char* name) {
    if (name[0] == '/' || name[0] == '\\' || name[0] == '-') return true;
    std::string s = name;
    for (char& c : s)
        if (c == '\\') c = '/';
    s = "/" + s + "/";
    return s.find("/../") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    item_FreeAll();
    u32 added = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        UpdateItem it;
        if (!item_Parse(line.c_str(), &it)) continue;
        fuzz_Check(it.name[0] && strnlen(it.name, sizeof it.name) < sizeof it.name, "a name out of its field");
        fuzz_Check(!strchr(it.name, ','), "a name holding the field separator");
        if (item_NameProblem(it.name)) continue;
        fuzz_Check(!leadsOut(it.name), "a name that leads out of the folder passed");
        for (const char* p = it.name; *p; p++)
            fuzz_Check(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F, "a control character passed");
        fuzz_Check(item_Add(line.c_str(), added % 7) != nullptr, "an item that parsed was not added");
        added++;
    }
    fuzz_Check(item_Count() == added, "the list lost items");
    // Pruning drops exactly the items whose file is in place with their time.
    u32 inPlace = 0;
    for (UpdateItem* i = item_List; i; i = i->next) {
        u32 t = 0;
        inPlace += i->time && i->kind != ITEM_RESOURCE && i->kind != ITEM_PACKONLY && item_LocalTime(i->name, &t) && t == i->time;
    }
    u32 total = 0;
    item_Prune(&total);
    fuzz_Check(item_Count() == added - inPlace, "pruning dropped items no file matches");
    item_FreeAll();
    return 0;
}
