// Textures by cache key.
#include "render/tex.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/img.h"
#include "core/mem.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/gtexture.h"
#include "platform/d3dx8/d3dx8.h"

namespace {

// Each loader builds a text key, asks the graphics layer for a texture under it, and only on a
// miss reads image files, edits the 32-bit pixels in memory and creates the texture under that
// same key. Pixels are handled as alpha, red, green, blue from the top byte down, so the low byte
// is blue, which the normal map code reads as height. Some loaders first try a ".dds" twin, which
// skips the pixel work. The decoded image belongs to the loader, which frees it once the texture
// call returns. The key size also bounds the path buffers.
constexpr u32 kKeySize = 320;

// Variant 0 gives '1' and variant 8 gives '9'; one character is all the key has room for, so
// "A.TGA" with variant 0 becomes "A.TGA:1".
char variantChar(i32 variant) { return static_cast<char>('1' + variant); }

// An upper-cased copy of the name contains the text.
bool upperHas(const char* name, const char* what) {
    // The text to look for must be in upper case, since only the name is converted. A null name
    // becomes an empty string, and a name past 319 characters is searched only in its first part.
    char up[kKeySize];
    size_t i = 0;
    for (; name && name[i] && i + 1 < sizeof up; ++i) {
        char c = name[i];
        up[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    up[i] = 0;
    return strstr(up, what) != nullptr;
}

// The key, or false when it would not fit.
bool makeKey(char* key, const char* format, const char* a, const char* b, i32 variant) {
    // The format must match the arguments: one %s and a %c when b is null, two %s and a %c
    // otherwise.
    int n = b ? snprintf(key, kKeySize, format, a, b, variantChar(variant))
              : snprintf(key, kKeySize, format, a, variantChar(variant));
    // snprintf returns the length it wanted to write, so 320 or more means the key was cut. A cut
    // key is refused because two long names could end up sharing it.
    return n > 0 && static_cast<u32>(n) < kKeySize;
}

// The ".dds" twin handed over whole, when there is one: found (true) with the texture or
// 0 on a read failure, or not there (false).
bool loadDdsTwin(const char* name, const char* key, i32 variant, u32 flags, GTexture** out) {
    char twin[kKeySize];
    // Leaving here with false keeps *out untouched, and the caller goes on to read the colour
    // image.
    if (!tex_DdsTwin(name, twin, sizeof twin) || !file_ExistsEx(twin)) return false;
    *out = nullptr;
    Image32 raw;
    img_ClearImage32(&raw);
    // True with a null texture stops the caller: a twin that exists but can't be read is not
    // replaced by the colour image. On success pixelCount is passed on as the size of the file
    // data in bytes.
    if (img_LoadRawFileEx(&raw, twin) != IMG_OK) return true;
    *out = Ghw.CreateTextureFromFileInMemory(key, raw.pixels, static_cast<u32>(raw.pixelCount),
                                             static_cast<u32>(variant), flags | TEX_FLAG_DDS);
    img_FreeImage32(&raw);
    return true;
}

// Reads the colour image by its name's extension: TGA (tga set) or 32-bit PCX.
bool readColour(const char* name, Image32* img, bool* tga) {
    // Cleared before the first early return, so callers can free the image even when nothing was
    // read.
    img_ClearImage32(img);
    if (!name || !file_ExistsEx(name)) return false;
    // The match may be anywhere in the name, not just at its end, and TGA is tested first.
    if (upperHas(name, ".TGA")) {
        *tga = true;
        return img_LoadTgaEx(img, name) == IMG_OK;
    }
    if (upperHas(name, ".PCX")) {
        *tga = false;
        return img_LoadPcx32Ex(img, name) == IMG_OK;
    }
    return false;
}

GTexture* create(const char* key, const Image32& img, i32 variant, u32 flags) {
    return Ghw.CreateTextureFromPixels(key, img.pixels, static_cast<u32>(img.width), static_cast<u32>(img.height),
                                       static_cast<u32>(variant), flags);
}

// The grey of each palette entry: (blue + green + red) x 85 >> 8.
void greyTable(const Image8& img, u8* grey) {
    for (int i = 0; i < 256; ++i) {
        const u8* e = img.palette + 4 * i;
        // Multiplying by 85 and dropping 8 bits is close to dividing by three, but rounds low:
        // 100, 100, 100 gives 25500 >> 8 = 99, and full white gives 65025 >> 8 = 254.
        grey[i] = static_cast<u8>(((e[0] + e[1] + e[2]) * 85) >> 8);
    }
}

// An opaque grey image of an 8-bit PCX's palette greys.
bool greyOfPcx(const char* alphaName, Image32* out) {
    img_ClearImage32(out);
    if (!alphaName || !upperHas(alphaName, ".PCX") || !file_ExistsEx(alphaName)) return false;
    Image8 a;
    img_ClearImage8(&a);
    if (img_LoadPcx8Ex(&a, alphaName) != IMG_OK) return false;
    u8 grey[256];
    greyTable(a, grey);
    bool ok = img_CreateImage32(out, a.width, a.height) == IMG_OK;
    if (ok)
        for (i32 i = 0; i < a.pixelCount; ++i) {
            // The 8-bit pixel is a palette index, not a brightness, so it goes through the table.
            // The grey lands in the blue byte too, where the normal map code looks for its height.
            u32 g = grey[a.pixels[i]];
            out->pixels[i] = 0xFF000000u | g << 16 | g << 8 | g;
        }
    img_FreeImage8(&a);
    return ok;
}

// Normal map of the image into a new buffer and the texture made from it.
GTexture* createNormalMap(const char* key, const Image32& img, i32 variant, u32 flags, f32 scale) {
    const u32 bytes = static_cast<u32>(img.pixelCount) * 4;
    // An image without pixels still asks for 4 bytes, so the request is never for zero.
    u32* out = static_cast<u32*>(mem_GetMemEx(bytes ? bytes : 4, 4, 0, "tex normal map"));
    if (!out) return nullptr;
    // The result needs its own buffer because each normal reads neighbouring source heights.
    tex_NormalMap(img.pixels, img.width, img.height, scale, out);
    GTexture* t = Ghw.CreateTextureFromPixels(key, out, static_cast<u32>(img.width), static_cast<u32>(img.height),
                                              static_cast<u32>(variant), flags | TEX_FLAG_NORMAL_MAP);
    mem_FreeMem(out);
    return t;
}

u8 normalByte(f32 c) {
    // Maps -1..1 onto 0..255 with the fraction dropped: 0 gives 127, 1 gives 255.
    f32 v = (c + 1.0f) * 127.5f;
    // Written as a negated test so that a NaN also ends up as 0 instead of reaching the cast.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<u8>(v);
}

}  // namespace

bool tex_DdsTwin(const char* name, char* out, u32 size) {
    if (!name || !out || !size) return false;
    const char* dot = strrchr(name, '.');
    // A name without a dot keeps its full length and gets the extension appended.
    size_t stem = dot ? static_cast<size_t>(dot - name) : strlen(name);
    // The 5 bytes are ".dds" and its terminator: "wall.tga" has a stem of 4 and needs a buffer of
    // at least 9.
    if (stem + 5 > size) return false;
    memcpy(out, name, stem);
    memcpy(out + stem, ".dds", 5);
    return true;
}

void tex_NormalMap(const u32* pixels, i32 width, i32 height, f32 scale, u32* out) {
    if (!pixels || !out || width <= 0 || height <= 0) return;
    auto h = [&](i32 x, i32 y) -> f32 { return static_cast<f32>(pixels[y * width + x] & 0xFF); };
    for (i32 y = 0; y < height; ++y) {
        // Neighbours wrap; by remainder, so a side that is not a power of two wraps too.
        const i32 up = (y + height - 1) % height, down = (y + 1) % height;
        for (i32 x = 0; x < width; ++x) {
            // Adding width - 1 rather than subtracting 1 keeps the remainder from going negative:
            // at x = 0 with width 4, left is 3.
            const i32 left = (x + width - 1) % width, right = (x + 1) % width;
            // The normal leans away from rising ground, and the fixed z of 2 matches the two-pixel
            // distance between the samples. With left 10, right 12, equal rows and scale 1 it is
            // (-2, 0, 2), normalised to about (-0.71, 0, 0.71) and stored as 37, 127, 217. Flat
            // ground gives 127, 127, 255. A larger scale steepens the slopes.
            D3DXVECTOR3 n{-(h(right, y) - h(left, y)) * scale, -(h(x, up) - h(x, down)) * scale, 2.0f};
            D3DXVec3Normalize(&n, &n);
            const u32 a = pixels[y * width + x] & 0xFF000000u;
            out[y * width + x] = a | static_cast<u32>(normalByte(n.x)) << 16 | static_cast<u32>(normalByte(n.y)) << 8 |
                                 normalByte(n.z);
        }
    }
}

void tex_MakeNormalMap(u32* pixels, i32 width, i32 height, f32 scale) {
    if (!pixels || width <= 0 || height <= 0) return;
    const u32 bytes = static_cast<u32>(width) * static_cast<u32>(height) * 4;
    // Writing straight into the source would feed finished normals to later pixels as heights, so
    // the map is built aside and copied back. If the memory can't be had, the pixels stay as they
    // were.
    u32* out = static_cast<u32*>(mem_GetMemEx(bytes, 4, 0, "tex normal map"));
    if (!out) return;
    tex_NormalMap(pixels, width, height, scale, out);
    memcpy(pixels, out, bytes);
    mem_FreeMem(out);
}

GTexture* tex_LoadCached(const char* name, i32 variant, u32 flags) {
    char key[kKeySize];
    if (!name || !makeKey(key, "%s:%c", name, nullptr, variant)) return nullptr;
    if (GTexture* t = Ghw_FindTexture(key)) return t;
    GTexture* t = nullptr;
    // Returned even when null, because a twin that was found settles the request.
    if (loadDdsTwin(name, key, variant, flags, &t)) return t;
    Image32 img;
    bool tga = false;
    if (!readColour(name, &img, &tga)) {
        // A failed read may still leave something in the image, so it is freed on this path too.
        img_FreeImage32(&img);
        return nullptr;
    }
    if (tga) flags |= TEX_FLAG_TGA;
    t = create(key, img, variant, flags);
    img_FreeImage32(&img);
    return t;
}

GTexture* tex_LoadBrightened(const char* name, i32 variant, u32 flags) {
    char key[kKeySize];
    if (!name || !makeKey(key, "%s:%c", name, nullptr, variant)) return nullptr;
    if (GTexture* t = Ghw_FindTexture(key)) return t;
    Image32 img;
    bool tga = false;
    if (!readColour(name, &img, &tga)) {
        img_FreeImage32(&img);
        return nullptr;
    }
    if (tga) flags |= TEX_FLAG_TGA;
    for (i32 i = 0; i < img.pixelCount; ++i) {
        // Alpha is carried over unchanged; only the three colour bytes below it are doubled.
        u32 p = img.pixels[i], out = p & 0xFF000000u;
        for (int s = 0; s < 24; s += 8) {
            // Capped per channel so that no carry spills into the next one: 100 becomes 200, while
            // 200 would be 400 and becomes 255.
            u32 c = ((p >> s) & 0xFF) * 2;
            out |= (c > 255 ? 255 : c) << s;
        }
        img.pixels[i] = out;
    }
    GTexture* t = create(key, img, variant, flags);
    img_FreeImage32(&img);
    return t;
}

// In the PCX case a pixel 0xFF102030 turns into 0x30FFFFFF; otherwise the pixels go to the texture
// as read.
GTexture* tex_LoadAlphaMask(const char* name, i32 variant, u32 flags) {
    char key[kKeySize];
    if (!name || !makeKey(key, "%s:%c", name, nullptr, variant)) return nullptr;
    if (GTexture* t = Ghw_FindTexture(key)) return t;
    Image32 img;
    bool tga = false;
    if (!readColour(name, &img, &tga)) {
        img_FreeImage32(&img);
        return nullptr;
    }
    // The rule looks at the name as passed.
    if (strstr(name, ".PCX"))
        for (i32 i = 0; i < img.pixelCount; ++i) img.pixels[i] = (img.pixels[i] & 0xFF) << 24 | 0xFFFFFF;
    GTexture* t = create(key, img, variant, flags);
    img_FreeImage32(&img);
    return t;
}

GTexture* tex_LoadWithAlphaImage(const char* colourName, const char* alphaName, i32 variant, u32 flags) {
    char key[kKeySize];
    // Both names go into the key, so one colour image paired with two alpha images makes two
    // textures. Without an alpha name the part after the slash is empty.
    if (!colourName || !makeKey(key, "%s/%s:%c", colourName, alphaName ? alphaName : "", variant)) return nullptr;
    if (GTexture* t = Ghw_FindTexture(key)) return t;
    GTexture* t = nullptr;
    // When the twin is there, the alpha image is not looked at.
    if (loadDdsTwin(colourName, key, variant, flags, &t)) return t;
    Image32 img;
    bool tga = false;
    if (!readColour(colourName, &img, &tga)) {
        img_FreeImage32(&img);
        return nullptr;
    }
    // A TGA keeps the alpha it was read with, even if an alpha image is named.
    if (tga) {
        flags |= TEX_FLAG_TGA;
    } else if (alphaName && upperHas(alphaName, ".PCX") && file_ExistsEx(alphaName)) {
        Image8 a;
        img_ClearImage8(&a);
        // If the alpha image can't be read, the texture is still made, with the colour image's own
        // alpha.
        if (img_LoadPcx8Ex(&a, alphaName) == IMG_OK) {
            if (a.width != img.width || a.height != img.height) {
                // Read pixel for pixel in step, another size would run off one of them.
                char line[300];
                snprintf(line, sizeof line, "tex_LoadWithAlphaImage: alpha '%.100s' is %ix%i, '%.100s' is %ix%i",
                         alphaName, a.width, a.height, colourName, img.width, img.height);
                util_ErrorLog(line);
            } else {
                u8 grey[256];
                greyTable(a, grey);
                for (i32 i = 0; i < img.pixelCount; ++i)
                    img.pixels[i] = (img.pixels[i] & 0xFFFFFF) | static_cast<u32>(grey[a.pixels[i]]) << 24;
            }
        }
        img_FreeImage8(&a);
    }
    t = create(key, img, variant, flags);
    img_FreeImage32(&img);
    return t;
}

GTexture* tex_LoadAlphaAsColour(const char* colourName, const char* alphaName, i32 variant, u32 flags) {
    char key[kKeySize];
    if (!colourName || !makeKey(key, "%s/%s:AC:%c", colourName, alphaName ? alphaName : "", variant)) return nullptr;
    if (GTexture* t = Ghw_FindTexture(key)) return t;
    // The colour file must exist even when the picture is going to come from the alpha PCX alone.
    if (!file_ExistsEx(colourName)) return nullptr;
    Image32 img;
    img_ClearImage32(&img);
    if (upperHas(colourName, ".TGA")) {
        if (img_LoadTgaEx(&img, colourName) != IMG_OK) {
            img_FreeImage32(&img);
            return nullptr;
        }
        for (i32 i = 0; i < img.pixelCount; ++i) {
            // An alpha of 0x80 becomes the opaque grey 0xFF808080.
            u32 a = img.pixels[i] >> 24;
            img.pixels[i] = 0xFF000000u | a << 16 | a << 8 | a;
        }
    } else if (!greyOfPcx(alphaName, &img)) {
        // Nothing to show.
        img_FreeImage32(&img);
        return nullptr;
    }
    GTexture* t = create(key, img, variant, flags);
    img_FreeImage32(&img);
    return t;
}

GTexture* tex_LoadBump(const char* name, i32 variant, u32 flags, f32 scale) {
    char key[kKeySize];
    // The key takes the name whole, including what follows a ':', so names that differ only there
    // read the same file but get separate textures. The scale is not in the key: a texture already
    // made is returned with the scale it was built with.
    if (!name || !makeKey(key, "%s:B:%c", name, nullptr, variant)) return nullptr;
    if (GTexture* t = Ghw_FindTexture(key)) return t;
    char path[kKeySize];
    size_t i = 0;
    // Only this path is cut and upper-cased; it is what the file is opened by.
    for (; name[i] && name[i] != ':' && i + 1 < sizeof path; ++i) {
        char c = name[i];
        path[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    path[i] = 0;
    Image32 img;
    bool tga = false;
    if (!readColour(path, &img, &tga)) {
        img_FreeImage32(&img);
        return nullptr;
    }
    if (tga) flags |= TEX_FLAG_TGA;
    GTexture* t = createNormalMap(key, img, variant, flags, scale);
    img_FreeImage32(&img);
    return t;
}

GTexture* tex_LoadBumpAlpha(const char* name, const char* alphaName, i32 variant, u32 flags, f32 scale) {
    char key[kKeySize];
    if (!name || !makeKey(key, "%s:BA:%c", name, nullptr, variant)) return nullptr;
    if (GTexture* t = Ghw_FindTexture(key)) return t;
    Image32 img;
    img_ClearImage32(&img);
    // The alpha PCX takes precedence over a TGA. Its greys serve as heights, and the resulting map
    // is opaque.
    if (alphaName && upperHas(alphaName, ".PCX")) {
        if (!greyOfPcx(alphaName, &img)) {
            img_FreeImage32(&img);
            return nullptr;
        }
    } else if (upperHas(name, ".TGA")) {
        char twin[kKeySize];
        // The twin is decoded to pixels here instead of being handed over whole, because the
        // heights must be read from it.
        int r = tex_DdsTwin(name, twin, sizeof twin) && file_ExistsEx(twin) ? img_LoadViaGraphicsEx(&img, twin)
                                                                           : img_LoadTgaEx(&img, name);
        if (r != IMG_OK) {
            img_FreeImage32(&img);
            return nullptr;
        }
        // The old alpha is the height; the old blue byte becomes the alpha.
        for (i32 k = 0; k < img.pixelCount; ++k) {
            // The height has to sit in the blue byte, and alpha passes through the normal map
            // untouched. A pixel with alpha 0x80 and blue 0x40 becomes 0x40808080.
            u32 p = img.pixels[k], a = p >> 24;
            img.pixels[k] = (p & 0xFF) << 24 | a << 16 | a << 8 | a;
        }
    } else {
        // With neither an alpha PCX nor a TGA there is no source for heights; the image is still
        // in its cleared state.
        return nullptr;
    }
    if (upperHas(name, ".TGA")) flags |= TEX_FLAG_TGA;
    GTexture* t = createNormalMap(key, img, variant, flags, scale);
    img_FreeImage32(&img);
    return t;
}
