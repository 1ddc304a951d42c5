// The PolyData writer. Every tile is triangulated on the right-triangle (4-8) hierarchy
// of the whole 1024 x 1024 field, so the triangles of a tile of any level are triangles
// of one hierarchy and each vertex's error is computed once: the largest height
// difference between the samples inside one of its two parent triangles and that
// triangle's plane. A tile keeps a vertex whose error is above the strip's tolerance,
// with every vertex it depends on; on the tile's border it keeps exactly the vertices
// at one file-wide spacing, and nothing that would need a finer border vertex, so two
// neighbouring tiles of any level and strip share their border vertices and meet
// without cracks.
#include "tools/gunship-data/polydata_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "terrain/bitstream.h"
#include "terrain/lod.h"

namespace {

constexpr i32 N = 1024;
constexpr i32 G = N + 1;  // grid points a side

struct P {
    i32 i, j;  // row, column
};

inline i32 lowbit(i32 v) { return v & -v; }

// Parents (apexes of the two triangles whose hypotenuse the vertex halves) and the
// hypotenuse's ends, in field coordinates; false for the field's corners.
bool parentsOf(i32 I, i32 J, P* parent, P* end) {
    i32 g = lowbit(I | J);
    if ((I | J) == 0 || g >= N) return false;
    bool oi = (I / g) & 1, oj = (J / g) & 1;
    if (oi && oj) {
        // The centre of a square of side 2g: the hypotenuse is one diagonal, the parents
        // the ends of the other (the corners one step coarser than the rest).
        i32 a = ((I + g) / (2 * g)) & 1 ? I + g : I - g, a2 = 2 * I - a;
        i32 b = ((J + g) / (2 * g)) & 1 ? J + g : J - g, b2 = 2 * J - b;
        end[0] = {a, b};
        end[1] = {a2, b2};
        parent[0] = {a, b2};
        parent[1] = {a2, b};
    } else if (oi) {
        end[0] = {I - g, J};
        end[1] = {I + g, J};
        parent[0] = {I, J - g};
        parent[1] = {I, J + g};
    } else {
        end[0] = {I, J - g};
        end[1] = {I, J + g};
        parent[0] = {I - g, J};
        parent[1] = {I + g, J};
    }
    return true;
}

struct Field {
    const u16* h;
    i32 at(i32 I, i32 J) const { return h[(I & 1023) * N + (J & 1023)]; }
};

// Largest distance (sample units) of the samples inside the triangle from its plane.
// Row by row: the span of columns inside, and the plane's term linear along it.
double triangleError(const Field& f, P a, P b, P c) {
    auto edge = [](P u, P v, i64 i, i64 j) -> i64 { return (v.i - u.i) * (j - u.j) - (v.j - u.j) * (i - u.i); };
    i64 area = edge(a, b, c.i, c.j);
    if (area == 0) return 0;
    if (area < 0) {
        P t = b;
        b = c;
        c = t;
        area = -area;
    }
    const i32 i0 = std::min({a.i, b.i, c.i}), i1 = std::max({a.i, b.i, c.i});
    const i32 j0 = std::min({a.j, b.j, c.j}), j1 = std::max({a.j, b.j, c.j});
    const i64 ha = f.at(a.i, a.j), hb = f.at(b.i, b.j), hc = f.at(c.i, c.j);
    const P e[3][2] = {{b, c}, {c, a}, {a, b}};
    i64 worst = 0;
    for (i32 i = i0; i <= i1; i++) {
        // Each edge function is A j + B on this row and must not be negative.
        i64 lo = j0, hi = j1;
        for (const auto& uv : e) {
            i64 A = uv[1].i - uv[0].i, B = edge(uv[0], uv[1], i, 0);
            if (A == 0) {
                if (B < 0) lo = hi + 1;
            } else if (A > 0) {
                i64 m = -B;  // j >= ceil(m / A)
                i64 q = m >= 0 ? (m + A - 1) / A : -((-m) / A);
                lo = std::max(lo, q);
            } else {
                i64 m = B, d = -A;  // j <= floor(m / d)
                i64 q = m >= 0 ? m / d : -((-m + d - 1) / d);
                hi = std::min(hi, q);
            }
        }
        if (lo > hi) continue;
        // plane(j) x area = ha wa + hb wb + hc wc, linear in j.
        i64 p0 = ha * edge(b, c, i, 0) + hb * edge(c, a, i, 0) + hc * edge(a, b, i, 0);
        i64 dp = ha * (c.i - b.i) + hb * (a.i - c.i) + hc * (b.i - a.i);
        const u16* row = f.h + (i & 1023) * N;
        for (i64 j = lo; j <= hi; j++) {
            i64 d = row[j & 1023] * area - (p0 + dp * j);
            if (d < 0) d = -d;
            if (d > worst) worst = d;
        }
    }
    return static_cast<double>(worst) / static_cast<double>(area);
}

std::vector<float> vertexErrors(const Field& f) {
    std::vector<float> e(static_cast<size_t>(G) * G, 0.0f);
    for (i32 I = 0; I <= N; I++)
        for (i32 J = 0; J <= N; J++) {
            P par[2], end[2];
            if (!parentsOf(I, J, par, end)) continue;
            double worst = 0;
            for (const P& p : par) {
                if (p.i < 0 || p.i > N || p.j < 0 || p.j > N) continue;
                double d = triangleError(f, p, end[0], end[1]);
                worst = d > worst ? d : worst;
            }
            e[static_cast<size_t>(I) * G + J] = static_cast<float>(worst);
        }
    return e;
}

// One tile's vertex choice and triangles.
struct Tile {
    i32 r0, c0, s;
    i32 border;
    const std::vector<float>* error;
    std::vector<u8> forced, forbidden, kept;
    std::vector<i32> index;
    std::vector<P> order;  // vertices by index

    size_t at(i32 i, i32 j) const { return static_cast<size_t>(i) * (s + 1) + j; }
    bool inside(P p) const { return p.i >= r0 && p.i <= r0 + s && p.j >= c0 && p.j <= c0 + s; }

    template <typename F>
    void eachByScale(bool coarseFirst, F fn) {
        // Centres before edge midpoints at one scale, coarse scales first (or the reverse).
        std::vector<i32> scales;
        for (i32 g = s / 2; g >= 1; g /= 2) scales.push_back(g);
        if (!coarseFirst) std::reverse(scales.begin(), scales.end());
        for (i32 g : scales) {
            for (int pass = 0; pass < 2; pass++) {
                int kind = coarseFirst ? pass : 1 - pass;  // 0 centres, 1 edges
                for (i32 i = 0; i <= s; i += g)
                    for (i32 j = 0; j <= s; j += g) {
                        bool oi = (i / g) & 1, oj = (j / g) & 1;
                        if (kind == 0 ? (oi && oj) : (oi != oj)) fn(i, j);
                    }
            }
        }
    }

    void classify() {
        size_t n = static_cast<size_t>(s + 1) * (s + 1);
        forced.assign(n, 0);
        forbidden.assign(n, 0);
        for (i32 i = 0; i <= s; i++)
            for (i32 j = 0; j <= s; j++) {
                bool onRow = i == 0 || i == s, onColumn = j == 0 || j == s;
                if (!onRow && !onColumn) continue;
                bool keep = (onRow && j % border == 0) || (onColumn && i % border == 0);
                if (onRow && onColumn) keep = true;
                (keep ? forced : forbidden)[at(i, j)] = 1;
            }
        eachByScale(true, [&](i32 i, i32 j) {
            P par[2], end[2];
            parentsOf(r0 + i, c0 + j, par, end);
            for (const P& p : par)
                if (inside(p) && forbidden[at(p.i - r0, p.j - c0)]) forbidden[at(i, j)] = 1;
        });
    }

    size_t choose(double tolerance) {
        size_t n = static_cast<size_t>(s + 1) * (s + 1);
        kept.assign(n, 0);
        for (i32 i = 0; i <= s; i++)
            for (i32 j = 0; j <= s; j++) {
                size_t k = at(i, j);
                if (forbidden[k]) continue;
                float e = (*error)[static_cast<size_t>(r0 + i) * G + c0 + j];
                if (forced[k] || e > tolerance) kept[k] = 1;
            }
        eachByScale(false, [&](i32 i, i32 j) {
            if (!kept[at(i, j)]) return;
            P par[2], end[2];
            parentsOf(r0 + i, c0 + j, par, end);
            for (const P& p : par)
                if (inside(p)) kept[at(p.i - r0, p.j - c0)] = 1;
        });
        size_t count = 0;
        for (u8 k : kept) count += k;
        return count;
    }

    // The triangles of the kept vertices, wound alike (seen from above, clockwise in
    // rows and columns).
    void triangles(std::vector<P>* out) {
        P par[2], end[2];
        parentsOf(r0 + s / 2, c0 + s / 2, par, end);
        auto local = [this](P p) { return P{p.i - r0, p.j - c0}; };
        visit(local(par[0]), local(end[0]), local(end[1]), out);
        visit(local(par[1]), local(end[1]), local(end[0]), out);
    }

    void visit(P a, P l, P r, std::vector<P>* out) {
        if (((l.i + r.i) & 1) == 0 && ((l.j + r.j) & 1) == 0) {
            P m{(l.i + r.i) / 2, (l.j + r.j) / 2};
            if (kept[at(m.i, m.j)]) {
                visit(m, a, l, out);
                visit(m, r, a, out);
                return;
            }
        }
        i64 cross = static_cast<i64>(l.j - a.j) * (r.i - a.i) - static_cast<i64>(l.i - a.i) * (r.j - a.j);
        out->push_back(a);
        if (cross < 0) {
            out->push_back(l);
            out->push_back(r);
        } else {
            out->push_back(r);
            out->push_back(l);
        }
    }
};

i32 bitsFor(u32 v) {
    i32 b = 0;
    while (v >> b) b++;
    return b;
}

// The vertex budget of a level's tiles: the renderer keeps 3 slots at level 0, 12 at
// level 1 and up to 23 below, all under 65535 vertices a level buffer.
i32 budgetOf(i32 level) { return level == 0 ? 21845 : level == 1 ? 5461 : 2849; }

struct Writer {
    BitStream b;
    bool ok = true;
    void bits(u32 w, u32 v) {
        b.SetWidth(w);
        ok = b.WriteBits(v) && ok;
    }
};

}  // namespace

bool polydata_Write(const u16* field, const PolyDataOptions& o, std::vector<u8>* out,
                    std::vector<PolyDataLevelStats>* stats, std::string* error) {
    if (o.levels < 1 || o.levels > 6 || o.border < 1 || (o.border & (o.border - 1)) || o.border > (N >> (o.levels - 1)) ||
        o.chunk < 1 || o.chunk > 255) {
        *error = "levels 1..6, a power-of-two border spacing within the finest tile, chunks of 1..255";
        return false;
    }
    Field f{field};
    const std::vector<float> err = vertexErrors(f);
    Writer w;
    u8 header[LOD_HEADER_BYTES] = {};
    memcpy(header, "PDAT01", 6);
    header[6] = static_cast<u8>(o.levels);
    strncpy(reinterpret_cast<char*>(header + 16), o.name.c_str(), 63);
    strncpy(reinterpret_cast<char*>(header + 80), o.author.c_str(), 79);
    w.ok = w.b.WriteBytes(header, sizeof header);
    stats->assign(static_cast<size_t>(o.levels), PolyDataLevelStats{});
    for (i32 level = 0; level < o.levels; level++) {
        PolyDataLevelStats& st = (*stats)[static_cast<size_t>(level)];
        const i32 s = N >> level, side = N / s;
        const u64 startByte = w.b.bytePos;
        st.budget = budgetOf(level);
        st.tolerance = o.tolerance * s / 32.0;
        const bool shared = level == o.sharedLevel;
        for (i32 t = 0; t < side * side; t++) {
            Tile tile{(t / side) * s, (t % side) * s, s, o.border, &err, {}, {}, {}, {}, {}};
            tile.classify();
            double tol[LOD_STRIPS];
            tol[0] = o.tolerance * s / 32.0;
            size_t count = tile.choose(tol[0]);
            while (count >= static_cast<size_t>(st.budget)) {
                tol[0] *= 1.25;
                count = tile.choose(tol[0]);
            }
            if (tol[0] > st.tolerance) st.tolerance = tol[0];
            for (i32 k = 1; k < LOD_STRIPS; k++) tol[k] = std::max(tol[0], o.tolerance * s / 32.0 * std::pow(o.growth, k));
            // Strip 0 names the vertices in the order it first meets them.
            std::vector<std::vector<u32>> strips(LOD_STRIPS);
            tile.index.assign(static_cast<size_t>(s + 1) * (s + 1), -1);
            tile.order.clear();
            for (i32 k = 0; k < LOD_STRIPS; k++) {
                if (k > 0) tile.choose(tol[k]);
                std::vector<P> tri;
                tile.triangles(&tri);
                for (const P& p : tri) {
                    i32& idx = tile.index[tile.at(p.i, p.j)];
                    if (idx < 0) {
                        if (k > 0) {
                            *error = "a coarser strip left strip 0's vertices";
                            return false;
                        }
                        idx = static_cast<i32>(tile.order.size());
                        tile.order.push_back(p);
                    }
                    strips[static_cast<size_t>(k)].push_back(static_cast<u32>(idx));
                }
            }
            const u32 n = static_cast<u32>(tile.order.size());
            st.maxVertices = std::max(st.maxVertices, static_cast<i32>(n));
            st.maxTriangles = std::max(st.maxTriangles, static_cast<i32>(strips[0].size() / 3));
            const u32 fw = static_cast<u32>(bitsFor(static_cast<u32>(s)));
            w.b.Align4();
            w.bits(10, static_cast<u32>(t / side));
            w.bits(10, static_cast<u32>(t % side));
            w.bits(16, n);
            w.bits(4, fw);
            w.bits(7, LOD_STRIPS);
            w.bits(1, shared ? 1 : 0);
            w.bits(8, static_cast<u32>(o.chunk));
            for (const P& p : tile.order) {
                w.bits(fw, static_cast<u32>(p.j));
                w.bits(fw, static_cast<u32>(p.i));
            }
            w.b.Align4();
            for (i32 k = 0; k < LOD_STRIPS; k++) {
                const std::vector<u32>& idx = strips[static_cast<size_t>(k)];
                w.b.AlignByte();
                w.bits(16, static_cast<u32>(idx.size()));
                w.bits(15, static_cast<u32>(std::min(tol[k], 32767.0)));
                w.bits(1, 0);  // a triangle list
                for (size_t c = 0; c < idx.size(); c += static_cast<size_t>(o.chunk)) {
                    size_t e = std::min(idx.size(), c + static_cast<size_t>(o.chunk));
                    u32 lo = idx[c], hi = idx[c];
                    for (size_t q = c; q < e; q++) lo = std::min(lo, idx[q]), hi = std::max(hi, idx[q]);
                    u32 base = std::min(lo, 4095u);
                    u32 cw = static_cast<u32>(bitsFor(hi - base));
                    w.bits(4, cw);
                    w.bits(12, base);
                    for (size_t q = c; q < e; q++) w.bits(cw, idx[q] - base);
                }
            }
            st.tiles++;
            if (shared) break;
        }
        st.bytes = w.b.bytePos - startByte;
    }
    if (!w.ok) {
        *error = "out of memory";
        return false;
    }
    w.b.AlignByte();
    out->assign(w.b.data, w.b.data + w.b.bytePos);
    return true;
}
