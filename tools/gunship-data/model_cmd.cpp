// `model compile|dump|check`: 3DI models from their sources, shown as the game reads them;
// and the content build step that makes content/models/*.txt into the game archive's
// models.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "render/model.h"
#include "tools/gunship-data/model_source.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

// Defined in model_raw.cpp and declared here by hand. It must stay outside the unnamed namespace
// below and keep the same parameter types as the definition, or the program will not link.
void modelsrc_Dump(const ModelRecord* rec, std::string* out);

namespace {

const char kUsage[] =
    "usage: gunship-data model compile SOURCE.txt OUT.3DI   make a model from its source\n"
    "       gunship-data model dump FILE.3DI [OUT.txt]      the model as the game reads it, as raw source\n"
    "       gunship-data model check FILE.3DI|SOURCE.txt    read it as the game does and describe it\n";

// The stream is closed before its state is tested, because buffered bytes may reach the disk only
// at the close; a full disk would otherwise pass as success. A failed open needs no test of its
// own, since it leaves the stream in the same failed state.
bool writeFile(const fs::path& path, const void* data, size_t size) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    f.close();
    if (!f) {
        fprintf(stderr, "gunship-data: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Prints its own message on either failure, so callers only turn false into an exit code. `info`
// may be null when the caller wants nothing but the image, as checkCmd does.
bool compileFile(const fs::path& src, std::vector<u8>* image, ModelSourceInfo* info) {
    std::string text, error;
    if (!tool_ReadHostFile(src, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", src.c_str());
        return false;
    }
    if (!modelsrc_Compile(text, src.filename().string(), image, &error, info)) {
        fprintf(stderr, "gunship-data: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Each successful call is paired with one mem_Shutdown by the caller, on its failure paths too.
// The model reader works between the two, so no ModelRecord should outlive the shutdown.
bool startArenas() {
    if (!tool_StartArenas(0x4000000, 0x100000, 0x100000)) {
        fprintf(stderr, "gunship-data: no memory for the game's arenas\n");
        return false;
    }
    return true;
}

// The image read back through the game's reader into a record of the list; null after
// printing where the reader's complaint is ("3di_log.txt" in the working folder).
ModelRecord* readBack(const std::vector<u8>& image, const std::string& name, ModelRecord* rec) {
    // Ownership depends on the result: on failure the record is destroyed here and the caller must
    // not destroy it again; on success the caller owes one model_Destroy before mem_Shutdown.
    model_Construct(rec, name.c_str());
    if (model_ReadImage(rec, image.data(), static_cast<u32>(image.size()), name.c_str()) != 0) {
        fprintf(stderr, "gunship-data: %s: the game cannot read it (see 3di_log.txt)\n", name.c_str());
        model_Destroy(rec);
        return nullptr;
    }
    return rec;
}

// Sizes and positions are fixed point with 16 fraction bits, so dividing by 65536.0 gives units: a
// stored 98304 prints as 1.5. The record must still be alive, as the levels, parts and names are
// read through its pointers.
void describe(const ModelRecord& r) {
    const ModelHeader& h = r.header;
    printf("%s: mesh %c, revision 0x%x, %d level(s), %d vertices, %d indices\n", h.name, h.meshType, h.revision,
           h.lodCount, h.vertexCount, r.indexTotal);
    printf("  radius %.3f, half width %.3f, half height %.3f, lowest %.3f\n", h.boundingRadius / 65536.0,
           h.halfWidth / 65536.0, h.halfHeight / 65536.0, h.lowestPoint / 65536.0);
    for (i32 l = 0; l < h.lodCount; ++l) {
        const RModel& m = *h.level[l];
        // The tag packs four letters with the first in the highest byte, so 0x41424344 prints as
        // 'ABCD'.
        const u32 t = h.drawType[l];
        // Counts the primitives of both lists in every sub-mesh, first those owned by the groups
        // and then those of the skin, if the level has one.
        i32 prims = 0;
        for (i32 g = 0; g < m.partCount; ++g)
            for (i32 s = 0; s < m.groups[g].subMeshCount; ++s)
                prims += m.groups[g].subMeshes[s].countA + m.groups[g].subMeshes[s].countB;
        if (m.skin)
            for (i32 s = 0; s < m.skin->subMeshCount; ++s) prims += m.skin->subMeshes[s].countA + m.skin->subMeshes[s].countB;
        printf("  level %d '%c%c%c%c' switch %.1f: %d groups, %d materials, %d primitives%s%s%s\n", l,
               static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8), static_cast<char>(t),
               h.switchSize[l] / 65536.0, m.partCount, m.materialCount, prims, m.skin ? ", skinned" : "",
               m.nodeAnims ? ", animated nodes" : "", m.mirrorCount ? ", mirrors" : "");
    }
    const CModel& c = *h.cmodel;
    printf("  collision: %d parts, %d triangles, %d hulls, %d snap points; box x %.2f..%.2f y %.2f..%.2f z %.2f..%.2f\n",
           c.partCount, c.triCount, c.volumeCount, c.pointCount, c.box[0] / 65536.0, c.box[1] / 65536.0,
           c.box[2] / 65536.0, c.box[3] / 65536.0, c.box[4] / 65536.0, c.box[5] / 65536.0);
    for (i32 i = 0; i < c.partCount; ++i) {
        const CModelPart& p = c.parts[i];
        // Parts without collision geometry are left out of the listing, but i still counts them,
        // so the printed numbers remain real part indices.
        if (!p.volumeCount && !p.triCount) continue;
        printf("    part %d '%s' node %d: %d triangles, %d hulls%s\n", i, p.name, p.node, p.triCount, p.volumeCount,
               p.flags & CPART_BREAKABLE ? ", breakable" : "");
    }
    for (i32 i = 0; i < h.pointCount; ++i) {
        const ModelPoint& p = h.points[i];
        printf("  point %d '%s' at %.3f %.3f %.3f\n", i, p.name, p.x / 65536.0, p.y / 65536.0, p.z / 65536.0);
    }
    for (i32 i = 0; i < r.textureCount; ++i)
        printf("  texture %d '%s'%s%s\n", r.textures[i].id, r.textures[i].name, r.textures[i].name2[0] ? " + " : "",
               r.textures[i].name2);
    for (i32 i = 0; i < h.ctrlRegCount; ++i) printf("  channel '%s' = %d\n", h.ctrlRegs[i].name, h.ctrlRegs[i].channel);
}

// The raw form is written as it stands (it is how damaged files are made on purpose);
// `model check` tells whether the game takes it. An authored model must read back.
int compileCmd(const fs::path& src, const fs::path& out) {
    std::vector<u8> image;
    ModelSourceInfo info;
    if (!compileFile(src, &image, &info)) return 1;
    std::string text;
    tool_ReadHostFile(src, &text);
    // Only the first seven bytes decide: a comment or blank line ahead of "3di raw" would make the
    // file count as authored here and send it through the read-back.
    const bool rawForm = text.compare(0, 7, "3di raw") == 0;
    if (!rawForm) {
        if (!startArenas()) return 1;
        ModelRecord rec;
        // The read-back comes before any output is written, so an authored model the reader
        // refuses leaves an existing OUT file untouched. The record itself is not needed, only the
        // verdict.
        bool ok = readBack(image, out.filename().string(), &rec) != nullptr;
        if (ok) model_Destroy(&rec);
        mem_Shutdown();
        if (!ok) return 1;
    }
    return writeFile(out, image.data(), image.size()) ? 0 : 1;
}

int dumpCmd(const fs::path& file, const char* out) {
    if (!startArenas()) return 1;
    ModelRecord rec;
    model_Construct(&rec, file.filename().string().c_str());
    if (model_Read(&rec, file.string().c_str()) != 0) {
        fprintf(stderr, "gunship-data: %s: the game cannot read it (see 3di_log.txt)\n", file.c_str());
        model_Destroy(&rec);
        mem_Shutdown();
        return 1;
    }
    std::string text;
    // The text is an ordinary string that holds copies of everything, which is why the record and
    // the arenas can be released before it is written out.
    modelsrc_Dump(&rec, &text);
    model_Destroy(&rec);
    mem_Shutdown();
    if (out) return writeFile(out, text.data(), text.size()) ? 0 : 1;
    fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int checkCmd(const fs::path& file) {
    std::vector<u8> image;
    // The extension alone chooses the path: .txt or .TXT is compiled first, anything else is taken
    // as a finished image. Both then go through the same readBack, so a source and its compiled
    // file are judged alike.
    if (file.extension() == ".txt" || file.extension() == ".TXT") {
        if (!compileFile(file, &image, nullptr)) return 1;
    } else {
        std::string bytes;
        if (!tool_ReadHostFile(file, &bytes)) {
            fprintf(stderr, "gunship-data: cannot read %s\n", file.c_str());
            return 1;
        }
        image.assign(bytes.begin(), bytes.end());
    }
    if (!startArenas()) return 1;
    ModelRecord rec;
    int r = 1;
    if (readBack(image, file.filename().string(), &rec)) {
        describe(rec);
        model_Destroy(&rec);
        r = 0;
    }
    mem_Shutdown();
    return r;
}

}  // namespace

int tool_Model(int argc, char** argv) {
    // argv[1] is the subcommand and argc counts the word before it, so `compile` with its two
    // paths needs argc 4. A wrong count falls through to the usage text and exit code 2, while a
    // command that ran and failed gives 1.
    if (argc >= 2 && !strcmp(argv[1], "compile") && argc == 4) return compileCmd(argv[2], argv[3]);
    if (argc >= 2 && !strcmp(argv[1], "dump") && (argc == 3 || argc == 4)) return dumpCmd(argv[2], argc == 4 ? argv[3] : nullptr);
    if (argc >= 2 && !strcmp(argv[1], "check") && argc == 3) return checkCmd(argv[2]);
    fputs(kUsage, stderr);
    return 2;
}

int tool_BuildModels(const fs::path& srcIn, const fs::path& outIn) {
    std::vector<fs::path> files;
    std::error_code ec;
    // Both paths are made absolute before the working folder changes further down; a relative
    // source path would afterwards be looked up inside the staging folder.
    const fs::path src = fs::absolute(srcIn, ec), out = fs::absolute(outIn, ec);
    // If the folder cannot be opened, the iterator starts at its end, the loop does nothing and ec
    // reports the error after it.
    for (const fs::directory_entry& e : fs::directory_iterator(src / "models", ec))
        if (e.is_regular_file() && e.path().extension() == ".txt" && e.path().filename() != "README.txt")
            files.push_back(e.path());
    if (ec) {
        fprintf(stderr, "gunship-data: cannot read %s: %s\n", (src / "models").c_str(), ec.message().c_str());
        return 1;
    }
    // Directory order is unspecified, so sorting gives the same build order, and the same first
    // failure, on each run.
    std::sort(files.begin(), files.end());
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    if (!startArenas()) return 1;
    // The reader's log goes to the staging folder.
    const fs::path was = fs::current_path(ec);
    fs::current_path(stage, ec);
    int result = 0;
    for (const fs::path& p : files) {
        std::vector<u8> image;
        ModelSourceInfo info;
        if (!compileFile(p, &image, &info)) {
            result = 1;
            break;
        }
        // The game name is the source's stem with a new extension: heli.txt becomes heli.3DI.
        const std::string name = p.stem().string() + ".3DI";
        ModelRecord rec;
        if (!readBack(image, name, &rec)) {
            result = 1;
            break;
        }
        model_Destroy(&rec);
        // Every texture a model names is made by the texture step.
        for (const std::string& t : info.textureNames)
            if (!fs::exists(stage / t)) {
                fprintf(stderr, "gunship-data: %s names the texture %s, which no source makes\n", p.c_str(), t.c_str());
                result = 1;
            }
        if (result || !writeFile(stage / name, image.data(), image.size())) {
            result = 1;
            break;
        }
    }
    mem_Shutdown();
    fs::current_path(was, ec);
    // The log stays to tell what went wrong; a good build packs no log.
    if (result == 0) fs::remove(stage / "3di_log.txt", ec);
    return result;
}
