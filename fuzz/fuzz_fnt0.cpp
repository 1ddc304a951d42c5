// FNT0 font caches from outside: every input is loaded into a fresh font. A refused input
// leaves the font without pages; an accepted one has 1 to 16 pages and glyph records on
// them inside the page, and measuring any text with it gives sizes that are not negative.
// Nothing may read outside the input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ghw/gfont.h"
#include "ghw/ghw.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "fuzz_fnt0: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        Ghw_FillInterface(&Ghw);
        return true;
    }();
    (void)ready;
    if (size > 0xFFFFFFFFu) return 0;
    GFont* font = GFont_New();
    check(font != nullptr, "no font");
    int r = font->LoadFromMemory(data, static_cast<u32>(size));
    if (r != 0) {
        check(r == -1, "odd result");
        check(font->GetPageCount() == 0, "refused input left pages");
    } else {
        i32 pages = font->GetPageCount();
        check(pages >= 1 && pages <= 16, "page count");
        check(std::isfinite(font->m_fScale) && font->m_fScale > 0, "scale");
        for (const GFontGlyph& g : font->m_glyphs) {
            check(g.page >= 0 && g.page < pages, "glyph page");
            check(g.left >= 0 && g.left <= g.right && g.right <= 1, "glyph columns");
            check(g.top >= 0 && g.top <= g.bottom && g.bottom <= 1, "glyph rows");
        }
        for (int c = 0; c < 256; c++) {
            GFontExtent e{-1, -1};
            font->MeasureChar(static_cast<u8>(c), &e);
            check(e.width >= 0 && e.height >= 0, "negative character size");
        }
        // The input's own bytes as a text, with tabs at a width taken from it.
        std::string text(reinterpret_cast<const char*>(data) + 16, std::min<size_t>(size - 16, 64));
        for (char& ch : text)
            if (!ch) ch = '\n';
        font->SetTabWidth(data[12]);
        GFontExtent e{-1, -1};
        check(font->MeasureText(text.c_str(), &e) == 0, "measuring failed");
        check(e.height >= 0, "negative text height");
        check(font->SaveCache("/nonexistent/none.fnt") == -1, "a loaded font wrote a cache");
    }
    font->ReleasePages();
    GFont_Delete(font);
    return 0;
}
