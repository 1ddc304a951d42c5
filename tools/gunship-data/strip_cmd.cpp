// `strip`: PNG strips of frames, drawn from readable sources: the update wizard's picture
// (one frame) and its animations.
//
// A strip source is a text of lines ('#' starts a comment):
//   frames N         how many frames follow (1 to 64)
//   interval MS      milliseconds a frame shows (10 to 10000; 100 when not given)
//   frame            (alone on its line) starts a frame; the lines after it, up to the
//                    next such line, are an
//                    image source as `box make` reads it (size first; its own "frame X Y
//                    ..." command keeps its meaning), every frame the same size
// The frames are laid side by side, left to right; the PNG's tEXt entries "Frames" and
// "Interval" carry the count and the time.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tools/gunship-data/tool.h"

namespace {

bool writePng(const char* path, u32 w, u32 h, const std::vector<u32>& argb, int frames, int interval) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::string fs = std::to_string(frames), is = std::to_string(interval);
    png_text text[2] = {};
    text[0].compression = PNG_TEXT_COMPRESSION_NONE;
    text[0].key = const_cast<char*>("Frames");
    text[0].text = fs.data();
    text[1].compression = PNG_TEXT_COMPRESSION_NONE;
    text[1].key = const_cast<char*>("Interval");
    text[1].text = is.data();
    png_set_text(png, info, text, 2);
    png_write_info(png, info);
    std::vector<u8> row(static_cast<size_t>(w) * 4);
    for (u32 y = 0; y < h; y++) {
        for (u32 x = 0; x < w; x++) {
            const u32 c = argb[static_cast<size_t>(y) * w + x];
            row[x * 4 + 0] = static_cast<u8>(c >> 16);
            row[x * 4 + 1] = static_cast<u8>(c >> 8);
            row[x * 4 + 2] = static_cast<u8>(c);
            row[x * 4 + 3] = static_cast<u8>(c >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

int make(const char* sourcePath, const char* outPath) {
    std::string text;
    if (!tool_ReadHostFile(sourcePath, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", sourcePath);
        return 1;
    }
    long frames = -1, interval = 100;
    std::vector<std::string> sources;
    std::vector<int> firstLines;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const char* why) {
        fprintf(stderr, "gunship-data: %s(%d): %s\n", sourcePath, number, why);
        return 1;
    };
    while (std::getline(in, line)) {
        number++;
        std::string bare = line.substr(0, line.find('#'));
        std::istringstream words(bare);
        std::string w;
        words >> w;
        if (w == "frames" || w == "interval") {
            if (!sources.empty()) return fail("frames and interval come before the first frame");
            long v = 0;
            std::string extra;
            if (!(words >> v) || (words >> extra)) return fail("one number expected");
            if (w == "frames" && (v < 1 || v > 64)) return fail("frames is 1 to 64");
            if (w == "interval" && (v < 10 || v > 10000)) return fail("interval is 10 to 10000");
            (w == "frames" ? frames : interval) = v;
        } else if (w == "frame" && !(words >> std::ws).good()) {
            sources.emplace_back();
            firstLines.push_back(number + 1);
        } else if (!sources.empty()) {
            sources.back() += line + "\n";
        } else if (!w.empty()) {
            return fail("an image command before the first frame");
        }
    }
    if (frames < 0) return fail("no frames line");
    if (static_cast<long>(sources.size()) != frames) return fail("the number of frames differs from frames");
    u32 fw = 0, fh = 0;
    std::vector<std::vector<u32>> pictures;
    for (size_t i = 0; i < sources.size(); i++) {
        u32 w = 0, h = 0;
        std::vector<u32> px;
        const std::string name = std::string(sourcePath) + " frame " + std::to_string(i + 1);
        if (!tool_DrawImageSource(sources[i], name, &w, &h, &px)) return 1;
        if (i == 0) {
            fw = w;
            fh = h;
        } else if (w != fw || h != fh) {
            fprintf(stderr, "gunship-data: %s: every frame is %ux%u\n", name.c_str(), fw, fh);
            return 1;
        }
        pictures.push_back(std::move(px));
    }
    const u32 width = fw * static_cast<u32>(frames);
    std::vector<u32> strip(static_cast<size_t>(width) * fh);
    for (size_t i = 0; i < pictures.size(); i++)
        for (u32 y = 0; y < fh; y++)
            memcpy(&strip[static_cast<size_t>(y) * width + i * fw], &pictures[i][static_cast<size_t>(y) * fw],
                   fw * sizeof(u32));
    if (!writePng(outPath, width, fh, strip, static_cast<int>(frames), static_cast<int>(interval))) {
        fprintf(stderr, "gunship-data: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

}  // namespace

int tool_Strip(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "make")) return make(argv[2], argv[3]);
    fputs("usage: gunship-data strip make SOURCE.txt OUT.png   draw a PNG strip of frames\n", stderr);
    return 2;
}
