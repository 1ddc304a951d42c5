/*
 * Replaces entries of the global Ghw function table with functions that note each call, so tests
 * can examine drawing without a screen. Constructing a GhwRecorder saves the table and installs
 * the hooks; destroying it puts the table back. The hooks find their recorder through
 * GhwRecorder::current and append to its list of calls, which tests filter with of or turn back
 * into strings with test_DrawnTexts. The remaining helpers build a TGA image and a font whose
 * glyph positions encode their character codes, which is what makes that reading back possible.
 */
#include "canvas_recorder.h"

#include <cstdint>
#include <cstring>

#include "ghw/ghwdraw.h"

// The table holds plain function pointers, so the hooks have no object of their own and reach the
// recorder through this pointer. One recorder can be active at a time, and the hooks must not be
// called without one.
GhwRecorder* GhwRecorder::current = nullptr;

namespace {

uintptr_t g_nextHandle = 0x10000;

template <class T>
T* fakeHandle() {
    // Handles are distinct numbers that are compared but never dereferenced here. They begin at
    // 0x10100, well above small stock ids, which start at 0x100.
    g_nextHandle += 0x100;
    return reinterpret_cast<T*>(g_nextHandle);
}

// The reference points into the calls vector and holds until the next call is added, so a hook
// fills in its record at once.
GhwCall& add(const char* op) {
    GhwRecorder::current->calls.push_back(GhwCall{});
    GhwCall& c = GhwRecorder::current->calls.back();
    c.op = op;
    return c;
}

int getCaps(GhwCaps* caps) {
    *caps = GhwCaps{};
    caps->words[GHWCAPS_MAX_TEX_WIDTH] = GhwRecorder::current->maxTexture;
    caps->words[GHWCAPS_MAX_TEX_HEIGHT] = GhwRecorder::current->maxTexture;
    return GHW_OK;
}

GMaterial* getStock(u32 id) { return GhwRecorder::stock(id); }

GTexture* createTexture(const char* name, const u32* pixels, u32 w, u32 h, u32, u32 flags) {
    // The call is noted before the failure switch is looked at, so a refused texture still shows
    // up in the list, with its handle left unset.
    GhwCall& c = add("Texture");
    c.name = name ? name : "";
    c.width = w;
    c.height = h;
    c.type = flags;
    // The pixels are copied because the caller may free them after the call. Widening w before the
    // multiplication keeps the product from overflowing 32 bits.
    c.pixels.assign(pixels, pixels + size_t(w) * h);
    GhwRecorder* r = GhwRecorder::current;
    if (r->failTextures) return nullptr;
    GTexture* t =
        r->realObjects ? r->saved.CreateTextureFromPixels(name, pixels, w, h, 0, flags) : fakeHandle<GTexture>();
    if (t) r->liveTextures++;
    c.handle = t;
    return t;
}

int releaseTexture(GTexture* t) {
    add("ReleaseTexture").handle = t;
    GhwRecorder::current->liveTextures--;
    return GhwRecorder::current->realObjects ? GhwRecorder::current->saved.ReleaseTexture(t) : GHW_OK;
}

GMaterial* createMaterial(GTexture* t, u32 flags) {
    GhwCall& c = add("Material");
    c.handle2 = t;
    c.type = flags;
    GhwRecorder* r = GhwRecorder::current;
    GMaterial* m = r->realObjects ? r->saved.CreateMaterial(t, flags) : fakeHandle<GMaterial>();
    if (m) r->liveMaterials++;
    c.handle = m;
    return m;
}

GMaterial* createMaterial2(GTexture* t0, GTexture* t1, u32 flags0, u32 flags1) {
    GhwCall& c = add("Material2");
    c.handle2 = t0;
    c.handle3 = t1;
    c.type = flags0;
    c.value = flags1;
    GhwRecorder* r = GhwRecorder::current;
    GMaterial* m = r->realObjects ? r->saved.CreateMaterial2(t0, t1, flags0, flags1) : fakeHandle<GMaterial>();
    if (m) r->liveMaterials++;
    c.handle = m;
    return m;
}

int releaseMaterial(GMaterial* m) {
    add("ReleaseMaterial").handle = m;
    GhwRecorder::current->liveMaterials--;
    return GhwRecorder::current->realObjects ? GhwRecorder::current->saved.ReleaseMaterial(m) : GHW_OK;
}

int apply(GMaterial* m, u32 flags) {
    GhwCall& c = add("Apply");
    c.handle = m;
    c.value = flags;
    return GHW_OK;
}

void setColor(u32 colour) {
    add("SetColor").value = colour;
    // The drawing state is updated as well, so code that reads the current colour back sees the
    // value just set.
    Ghw_Draw.colour = colour;
}

int line(i32 x0, i32 y0, i32 x1, i32 y1) {
    add("Line").rect = {f32(x0), f32(y0), f32(x1), f32(y1)};
    return GHW_OK;
}

int drawPrimitive(u32 type, const GhwVertex* v, u32 count) {
    GhwCall& c = add("Draw");
    c.type = type;
    c.vertices.assign(v, v + count);
    return GHW_OK;
}

int drawIndexed(u32 type, const GhwVertex* v, u32 vertexCount, const u16* idx, u32 indexCount) {
    GhwCall& c = add("DrawIndexed");
    c.type = type;
    c.vertices.assign(v, v + vertexCount);
    c.indices.assign(idx, idx + indexCount);
    return GHW_OK;
}

int drawRect(const f32* tex, const f32* scr) {
    // Values 0 to 3 are the texture rectangle and 4 to 7 the screen rectangle.
    add("DrawRect").rect = {tex[0], tex[1], tex[2], tex[3], scr[0], scr[1], scr[2], scr[3]};
    return GHW_OK;
}

}  // namespace

GMaterial* GhwRecorder::stock(u32 id) { return reinterpret_cast<GMaterial*>(uintptr_t(0x100 + id)); }

// The table is copied in the initialiser list, before the body overwrites it. With real set, caps
// and stock materials stay as they were and the texture and material hooks pass on to the saved
// functions, but drawing is still recorded and not carried out.
GhwRecorder::GhwRecorder(bool real) : realObjects(real), saved(Ghw) {
    current = this;
    if (!real) {
        Ghw.GetCaps = getCaps;
        Ghw.GetStockMaterial = getStock;
    }
    Ghw.CreateTextureFromPixels = createTexture;
    Ghw.ReleaseTexture = releaseTexture;
    Ghw.CreateMaterial = createMaterial;
    Ghw.CreateMaterial2 = createMaterial2;
    Ghw.ReleaseMaterial = releaseMaterial;
    Ghw.ApplyMaterial = apply;
    Ghw.SetColor = setColor;
    Ghw.Line = line;
    Ghw.DrawPrimitive = drawPrimitive;
    Ghw.DrawIndexedPrimitive = drawIndexed;
    Ghw.DrawRect = drawRect;
}

GhwRecorder::~GhwRecorder() {
    Ghw = saved;
    current = nullptr;
}

std::vector<GhwCall> GhwRecorder::of(const std::string& op) const {
    std::vector<GhwCall> out;
    for (const GhwCall& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}

// ---------------------------------------------------------------------------------------
// A small font

i32 test_GlyphWidth(u8 code) {
    if (code == ' ') return 4;
    if (code == 'M' || code == 'W') return 12;
    return 8;
}

// Writes an uncompressed true-colour TGA: an 18-byte header with type 2, 32 bits per pixel, and
// 0x28 for eight alpha bits with the top row first. Sizes and pixels are stored low byte first,
// which puts the colour bytes in the order blue, green, red, alpha.
std::string test_Tga32(u32 width, u32 height, const std::vector<u32>& pixels) {
    std::string f(18, '\0');
    f[2] = 2;
    f[12] = char(width & 0xFF);
    f[13] = char(width >> 8);
    f[14] = char(height & 0xFF);
    f[15] = char(height >> 8);
    f[16] = 32;
    f[17] = 0x28;
    for (u32 c : pixels) {
        f += char(c & 0xFF);
        f += char((c >> 8) & 0xFF);
        f += char((c >> 16) & 0xFF);
        f += char(c >> 24);
    }
    return f;
}

// Builds a one-page font: a 32-byte header, 224 glyph records of 20 bytes, and a 256 x 256 page of
// 32-bit pixels.
std::string test_Fnt0(u32 reference) {
    std::string f;
    auto put32 = [&](u32 v) {
        for (int i = 0; i < 4; i++) f += char((v >> (8 * i)) & 0xFF);
    };
    auto putf = [&](f32 v) {
        u32 bits;
        std::memcpy(&bits, &v, 4);
        put32(bits);
    };
    f = "FNT0";
    put32(reference);
    put32(1);  // pages
    put32(1);  // spacing
    f += std::string(16, '\0');
    std::vector<u32> page(256 * 256, 0);
    for (u32 k = 0; k < 224; k++) {
        const u32 code = 32 + k;
        // Codes from 127 up get an empty record. It must still be written, because the position of
        // a record stands for its character.
        if (code >= 127) {
            for (int i = 0; i < 5; i++) put32(0);
            continue;
        }
        // Glyphs sit in 16 x 16 cells, sixteen to a row. 'A' is code 65, so k is 33, which puts it
        // in column 1 of row 2, at x = 16, y = 32.
        const u32 x = (k % 16) * 16, y = (k / 16) * 16, w = u32(test_GlyphWidth(u8(code)));
        put32(0);
        putf(f32(x) / 256);
        putf(f32(y) / 256);
        putf(f32(x + w) / 256);
        putf(f32(y + 16) / 256);
        if (code == ' ') continue;  // a space shows nothing
        // The fill leaves a one-pixel border clear inside each glyph box: an 'M' 12 wide gets 10 x
        // 14 white pixels.
        for (u32 yy = y + 1; yy + 1 < y + 16; yy++)
            for (u32 xx = x + 1; xx + 1 < x + w; xx++) page[yy * 256 + xx] = 0xFFFFFFFFu;
    }
    for (u32 p : page) put32(p);
    return f;
}

// Turns recorded draws back into text by working out each glyph's cell from its texture
// coordinates. This relies on the layout of test_Fnt0; another font would give other letters.
std::vector<DrawnText> test_DrawnTexts(const std::vector<GhwCall>& calls) {
    std::vector<DrawnText> out;
    u32 extra = 0;
    for (const GhwCall& c : calls) {
        // Flags from a material call hold for the draws that follow, so the last value is carried
        // along.
        if (c.op == "Apply") extra = c.value;
        if (c.op != "Draw" || c.type != D3DPT_TRIANGLELIST || c.vertices.size() < 6) continue;
        DrawnText t;
        for (size_t q = 0; q + 6 <= c.vertices.size(); q += 6) {
            const GhwVertex& tl = c.vertices[q + 1];  // glyph quads: bottom-left, top-left, ...
            // Reverses the cell layout: for 'A' the corner is at 16/256 and 32/256, giving column
            // 1 and row 2, and 32 + 2 * 16 + 1 = 65. Adding 0.5 rounds, so a coordinate slightly
            // below the exact value does not fall into the cell before.
            const int col = int(tl.tu0 * 256 + 0.5f) / 16, row = int(tl.tv0 * 256 + 0.5f) / 16;
            t.text += char(32 + row * 16 + col);
        }
        // Position, height, colour and depth come from the first glyph and stand for the whole
        // string. Adding 0.5 undoes a half-pixel shift in the vertices, so tests can compare whole
        // pixel positions.
        t.x = c.vertices[1].x + 0.5f;
        t.y = c.vertices[1].y + 0.5f;
        t.height = c.vertices[0].y - c.vertices[1].y;
        t.colour = c.vertices[0].diffuse;
        t.z = c.vertices[0].z;
        t.extraFlags = extra;
        out.push_back(t);
    }
    return out;
}
