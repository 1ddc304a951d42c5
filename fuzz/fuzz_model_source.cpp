// The model source compiler on outside text: authored and raw forms. A source that
// compiles gives an image; an authored source's image must be taken by the game's
// reader and come out of it as it went in. A raw source states every stored byte, also
// those the reader sets itself (a plain group's has-ordinary and has-shader bytes come
// from its primitives' materials, a light block older than 0x100 is not kept), so its
// image comes out of the reader (when it takes it) with the reader's values there: that
// image must read back as written, and the dump of it must compile to it again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"
#include "render/m3di_write.h"
#include "render/model.h"
#include "tools/gunship-data/model_source.h"

const char fuzz_TargetName[] = "fuzz_model_source";

void modelsrc_Dump(const ModelRecord* rec, std::string* out);

namespace {
std::string g_dir;

std::vector<u8> writeBack(const ModelRecord& rec) {
    std::vector<u8> out(m3di_WriteModel(&rec, nullptr, 0));
    m3di_WriteModel(&rec, out.data(), static_cast<u32>(out.size()));
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x8000000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    // The reader's log goes to a scratch folder.
    char shm[] = "/dev/shm/fuzz_model_source.XXXXXX", tmp[] = "/tmp/fuzz_model_source.XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    fuzz_Check(dir != nullptr, "no scratch folder");
    g_dir = dir;
    fuzz_Check(chdir(dir) == 0, "cannot enter the scratch folder");
    atexit([] {
        unlink((g_dir + "/3di_log.txt").c_str());
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<u8> image;
    std::string error;
    if (!modelsrc_Compile(text, "fuzz.txt", &image, &error)) {
        fuzz_Check(!error.empty(), "a refused source without a message");
        return 0;
    }
    const u32 before = fuzz_Blocks(mem_GetStats);
    ModelRecord rec;
    model_Construct(&rec, "fuzz.3DI");
    const bool raw = modelsrc_IsRaw(text);
    const i32 r = model_ReadImage(&rec, image.data(), static_cast<u32>(image.size()), "fuzz.3DI");
    if (!raw) fuzz_Check(r == 0, "an authored model the game cannot read");
    if (r == 0) {
        const std::vector<u8> back = writeBack(rec);
        if (!raw) {
            fuzz_Check(back == image, "a compiled model does not read back as written");
        } else {
            ModelRecord again;
            model_Construct(&again, "again.3DI");
            fuzz_Check(model_ReadImage(&again, back.data(), static_cast<u32>(back.size()), "again.3DI") == 0,
                       "a model written back is refused");
            fuzz_Check(writeBack(again) == back, "a compiled model does not read back as written");
            model_Destroy(&again);
            std::string dumped, dumpError;
            std::vector<u8> recompiled;
            modelsrc_Dump(&rec, &dumped);
            fuzz_Check(modelsrc_Compile(dumped, "dump.txt", &recompiled, &dumpError), "a dump the compiler refuses");
            fuzz_Check(recompiled == back, "a dump does not compile to the model it came from");
        }
    }
    model_Destroy(&rec);
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "a block of the load was not given back");
    return 0;
}
