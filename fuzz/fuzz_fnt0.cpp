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

#include "fuzz_support.h"
#include "ghw/gfont.h"
#include "ghw/ghw.h"

const char fuzz_TargetName[] = "fuzz_fnt0";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        Ghw_FillInterface(&Ghw);
        return true;
    }();
    (void)ready;
    if (size > 0xFFFFFFFFu) return 0;
    GFont* font = GFont_New();
    fuzz_Check(font != nullptr, "no font");
    int r = font->LoadFromMemory(data, static_cast<u32>(size));
    if (r != 0) {
        fuzz_Check(r == -1, "odd result");
        fuzz_Check(font->GetPageCount() == 0, "refused input left pages");
    } else {
        i32 pages = font->GetPageCount();
        fuzz_Check(pages >= 1 && pages <= 16, "page count");
        fuzz_Check(std::isfinite(font->m_fScale) && font->m_fScale > 0, "scale");
        for (const GFontGlyph& g : font->m_glyphs) {
            fuzz_Check(g.page >= 0 && g.page < pages, "glyph page");
            fuzz_Check(g.left >= 0 && g.left <= g.right && g.right <= 1, "glyph columns");
            fuzz_Check(g.top >= 0 && g.top <= g.bottom && g.bottom <= 1, "glyph rows");
        }
        for (int c = 0; c < 256; c++) {
            GFontExtent e{-1, -1};
            font->MeasureChar(static_cast<u8>(c), &e);
            fuzz_Check(e.width >= 0 && e.height >= 0, "negative character size");
        }
        // The input's own bytes as a text, with tabs at a width taken from it.
        std::string text(reinterpret_cast<const char*>(data) + 16, std::min<size_t>(size - 16, 64));
        for (char& ch : text)
            if (!ch) ch = '\n';
        font->SetTabWidth(data[12]);
        GFontExtent e{-1, -1};
        fuzz_Check(font->MeasureText(text.c_str(), &e) == 0, "measuring failed");
        fuzz_Check(e.height >= 0, "negative text height");
        fuzz_Check(font->SaveCache("/nonexistent/none.fnt") == -1, "a loaded font wrote a cache");
    }
    font->ReleasePages();
    GFont_Delete(font);
    return 0;
}
