// A Ghw interface table that records the calls of the 2-D drawing modules instead of
// drawing: colours, material applications, primitives with their vertices, rectangles,
// lines, and the textures and materials made and released (as fake handles). Installed
// over the game's table for the life of the recorder.
#pragma once
#include <string>
#include <vector>

#include "ghw/ghw.h"

struct GhwCall {
    std::string op;      // "SetColor", "Apply", "Draw", "DrawIndexed", "DrawRect", "Line", "Texture",
                         // "Material", "Material2", "ReleaseTexture", "ReleaseMaterial"
    u32 type = 0;        // primitive type; material or texture flags
    u32 value = 0;       // colour; extra material flags
    const void* handle = nullptr;   // material applied, texture or material made or released
    const void* handle2 = nullptr;  // a material's texture(s)
    const void* handle3 = nullptr;
    std::vector<GhwVertex> vertices;
    std::vector<u16> indices;
    std::vector<f32> rect;  // DrawRect: texture rectangle then screen rectangle; Line: x0 y0 x1 y1
    std::string name;       // texture name
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
};

class GhwRecorder {
public:
    // With real objects, textures and materials are made and released by the layer that
    // was in the table (and recorded); only the drawing is recorded instead of done.
    explicit GhwRecorder(bool realObjects = false);
    ~GhwRecorder();
    GhwRecorder(const GhwRecorder&) = delete;
    GhwRecorder& operator=(const GhwRecorder&) = delete;

    std::vector<GhwCall> calls;
    u32 maxTexture = 256;       // what GetCaps reports
    bool failTextures = false;  // CreateTextureFromPixels gives 0
    u32 liveTextures = 0, liveMaterials = 0;

    // The calls of one kind, in order.
    std::vector<GhwCall> of(const std::string& op) const;
    void clear() { calls.clear(); }

    static GhwRecorder* current;
    // Stock material id n is this fake handle.
    static GMaterial* stock(u32 id);

    bool realObjects;
    GhwInterface saved;
};

// --- pictures and a small font ---

// An uncompressed 32-bit Targa file of 0xAARRGGBB pixels, top row first.
std::string test_Tga32(u32 width, u32 height, const std::vector<u32>& pixels);


// Page pixels a glyph of the test font is wide: 4 for a space, 12 for 'M' and 'W', else 8.
i32 test_GlyphWidth(u8 code);
// An FNT0 file of one page with spacing 1 (the advance is the glyph's width) and the
// given reference size. Code 32 + k sits in the 16 x 16 cell (k % 16, k / 16), 16 page
// pixels high; its pixels are opaque white within a one-pixel clear border, the rest of
// the page is clear. Codes 127 to 255 have empty records.
std::string test_Fnt0(u32 reference = 800);

// One string the test font drew, read back from a recorded glyph draw: the characters
// from the glyphs' texture corners, the pen position of the first glyph, the colour, z
// and the extra material flags applied before it.
struct DrawnText {
    std::string text;
    f32 x = 0, y = 0;  // top-left corner of the first glyph + 0.5
    f32 height = 0;    // of the first glyph on the screen
    u32 colour = 0;
    f32 z = 0;
    u32 extraFlags = 0;
};
std::vector<DrawnText> test_DrawnTexts(const std::vector<GhwCall>& calls);
