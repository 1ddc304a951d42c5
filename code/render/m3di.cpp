// The 3DI writer: a model record (as model_Read leaves it, or as the content tool and
// the box builder put one together) written back as a file image.
#include "render/m3di_write.h"

#include <cstring>

namespace {

// Counts when there is nowhere to write, so the first pass gives the size.
struct Out {
    // Null during the counting pass; take() then gives no place to write and only the position
    // moves.
    u8* base;
    u32 capacity;
    // 64 bits wide, so adding up many 32-bit lengths does not wrap before m3di_WriteModel compares
    // the total with its limit.
    u64 at;
    bool writes() const { return base != nullptr; }
    // Reserves n bytes and returns their place, or null when counting or when they would run past
    // the capacity. The position moves on in either case, so both passes arrive at the same
    // offsets. With capacity 10 and position 8, take(4) returns null and leaves the position at
    // 12.
    u8* take(u32 n) {
        u8* p = nullptr;
        if (base && at + n <= capacity) p = base + at;
        at += n;
        return p;
    }
    // A null source stands for n zero bytes, so an absent block still fills its place in the
    // layout.
    void bytes(const void* src, u32 n) {
        u8* p = take(n);
        if (p) {
            if (src) memcpy(p, src, n);
            else memset(p, 0, n);
        }
    }
    void u16v(u32 v) {
        u8* p = take(2);
        if (p) m3di_Put16(p, v);
    }
    void u32v(u32 v) {
        u8* p = take(4);
        if (p) m3di_Put32(p, v);
    }
    void f32v(f32 v) {
        u8* p = take(4);
        if (p) m3di_PutF32(p, v);
    }
    void zeros(u32 n) { bytes(nullptr, n); }
    // A name in a field of n bytes, cut to fit and padded with zeros.
    void name(const char* s, u32 n) {
        u8* p = take(n);
        if (!p) return;
        memset(p, 0, n);
        if (s) {
            // The search for the end stops at n, so a source without a terminator is not read past
            // the field. A name of n or more characters fills the field and leaves no closing
            // zero.
            size_t len = strnlen(s, n);
            memcpy(p, s, len);
        }
    }
};

void putSource(Out& o, const ValueSource& v) {
    u8* p = o.take(8);
    if (p) m3di_PutValueSource(p, v);
}

void putColourSource(Out& o, const ColourSource& c) {
    u8* p = o.take(12);
    if (!p) return;
    p[0] = c.kind;
    p[1] = c.fileIndex;
    m3di_Put16(p + 2, c.speed);
    m3di_Put32(p + 4, c.colourA);
    m3di_Put32(p + 8, c.colourB);
}

void putHeader(Out& o, const ModelHeader& h) {
    u8* p = o.take(M3DI_HEADER_SIZE);
    if (!p) return;
    // The stored header bytes go in first, so bytes without a field of their own are carried over.
    // The assignments below must follow this copy, or the old values would replace the current
    // ones.
    memcpy(p, h.file, M3DI_HEADER_SIZE);
    p[0] = 'G';
    p[1] = 'P';
    p[M3DI_H_MESH_TYPE] = h.meshType;
    p[M3DI_H_VERSION] = h.version;
    m3di_Put32(p + M3DI_H_REVISION, static_cast<u32>(h.revision));
    m3di_Put32(p + M3DI_H_FLAGS, h.flags);
    m3di_Put32(p + M3DI_H_LOD_COUNT, static_cast<u32>(h.lodCount));
    for (u32 i = 0; i < M3DI_LEVELS; ++i) {
        m3di_Put32(p + M3DI_H_SWITCH + 4 * i, static_cast<u32>(h.switchSize[i]));
        m3di_Put32(p + M3DI_H_DRAW_TYPE + 4 * i, h.drawType[i]);
    }
    m3di_Put32(p + M3DI_H_RADIUS, static_cast<u32>(h.boundingRadius));
    m3di_Put32(p + M3DI_H_HALF_WIDTH, static_cast<u32>(h.halfWidth));
    m3di_Put32(p + M3DI_H_HALF_HEIGHT, static_cast<u32>(h.halfHeight));
    m3di_Put32(p + M3DI_H_LOWEST, static_cast<u32>(h.lowestPoint));
    // Clears bytes 112 to 135: the four draw slots, the transform slot and the CModel slot.
    memset(p + M3DI_H_DRAW_SLOTS, 0, M3DI_H_VERTEX_COUNT - M3DI_H_DRAW_SLOTS);
    m3di_Put32(p + M3DI_H_VERTEX_COUNT, static_cast<u32>(h.vertexCount));
    // The vertex slot (4 bytes at 140) and the level slots after it (16 bytes from 144).
    memset(p + M3DI_H_VERTEX_SLOT, 0, 4 + 16);
    m3di_Put32(p + M3DI_H_POINT_COUNT, static_cast<u32>(h.pointCount));
    // Covers two neighbouring slots, the points' at 180 and the Lightinfo's at 184.
    memset(p + M3DI_H_POINT_SLOT, 0, 8);
    m3di_Put32(p + M3DI_H_CTRLREG_COUNT, static_cast<u32>(h.ctrlRegCount));
    m3di_Put32(p + M3DI_H_CTRLREG_SLOT, 0);
    m3di_Put32(p + M3DI_H_RMATRIX_COUNT, static_cast<u32>(h.rmatrixCount));
    m3di_Put32(p + M3DI_H_RMATRIX_SLOT, 0);
    m3di_Put32(p + M3DI_H_VSTREAM_SLOT, 0);
}

void putBox(Out& o, const i32* box) {
    for (int i = 0; i < 6; ++i) o.u32v(static_cast<u32>(box[i]));
}

// Must agree with the bytes the loops of putCModel write, since the descriptor goes out before
// them. 8 vertices, 6 normals and 12 triangles alone give 64 + 48 + 528 = 640.
u32 cmodelDataSize(const CModel& c) {
    return c.vertexCount * M3DI_CVERT_SIZE + c.normalCount * M3DI_CNORMAL_SIZE + c.triCount * M3DI_CTRI_SIZE +
           c.partCount * M3DI_CPART_SIZE + c.pointCount * M3DI_CPOINT_SIZE + c.planeCount * M3DI_CPLANE_SIZE +
           c.volumeCount * M3DI_CHULL_SIZE;
}

// Writes the descriptor, then the seven arrays back to back. The file holds no offsets to the
// arrays, so they can be found only from the counts and this order.
void putCModel(Out& o, const CModel& c) {
    u8* d = o.take(M3DI_DESC_SIZE);
    if (d) {
        memcpy(d, c.desc, M3DI_DESC_SIZE);
        m3di_Put32(d + M3DI_C_DATA_SIZE, cmodelDataSize(c));
        m3di_Put32(d + 8, 0);
        for (int i = 0; i < 6; ++i) m3di_Put32(d + M3DI_C_BOX + 4 * i, static_cast<u32>(c.box[i]));
        // The order here fixes which pair each count lands in: entry 2, the triangles, goes to 48
        // + 16 = 64 with its slot at 68. It must also match the order of the loops below.
        const i32 counts[7] = {c.vertexCount, c.normalCount, c.triCount, c.partCount,
                               c.pointCount, c.planeCount, c.volumeCount};
        for (int i = 0; i < 7; ++i) {
            m3di_Put32(d + M3DI_C_VERTICES + 8 * i, static_cast<u32>(counts[i]));
            m3di_Put32(d + M3DI_C_VERTICES + 8 * i + 4, 0);
        }
    }
    for (i32 i = 0; i < c.vertexCount; ++i) {
        const CModelVertex& v = c.vertices[i];
        // The cast keeps the low 16 bits of a negative coordinate: -1 becomes 0xFFFF and is stored
        // as FF FF.
        o.u16v(static_cast<u16>(v.x));
        o.u16v(static_cast<u16>(v.y));
        o.u16v(static_cast<u16>(v.z));
        o.u16v(static_cast<u16>(v.pad));
    }
    for (i32 i = 0; i < c.normalCount; ++i) {
        const CModelNormal& n = c.normals[i];
        o.u16v(static_cast<u16>(n.x));
        o.u16v(static_cast<u16>(n.y));
        o.u16v(static_cast<u16>(n.z));
        o.u16v(n.plane);
    }
    for (i32 i = 0; i < c.triCount; ++i) {
        const CModelTri& t = c.tris[i];
        for (i16 v : t.v) o.u16v(static_cast<u16>(v));
        o.u16v(static_cast<u16>(t.normal));
        o.u32v(static_cast<u32>(t.planeDist));
        putBox(o, t.box);
        o.u32v(t.flags);
        o.bytes(&t.material, 1);
        o.bytes(t.pad, 3);
    }
    for (i32 i = 0; i < c.partCount; ++i) {
        const CModelPart& p = c.parts[i];
        o.u32v(p.flags);
        // A part puts its triangles before its normals, the other way round from the descriptor's
        // counts. Each count is followed by a zero slot word, so these four pairs fill bytes 4 to
        // 35.
        const i32 counts[4] = {p.vertexCount, p.triCount, p.normalCount, p.volumeCount};
        for (i32 n : counts) {
            o.u32v(static_cast<u32>(n));
            o.u32v(0);
        }
        o.u32v(static_cast<u32>(p.node));
        o.u32v(static_cast<u32>(p.radius));
        o.bytes(&p.material, 1);
        o.bytes(p.spare45, 7);
        for (i32 v : p.pivot) o.u32v(static_cast<u32>(v));
        putBox(o, p.box);
        o.name(p.name, 16);
        o.bytes(p.spare104, 24);
    }
    for (i32 i = 0; i < c.pointCount; ++i)
        for (int k = 0; k < 3; ++k) o.u32v(static_cast<u32>(c.points[i][k]));
    for (i32 i = 0; i < c.planeCount; ++i) {
        const CModelPlane& p = c.planes[i];
        o.u32v(static_cast<u32>(p.nx));
        o.u32v(static_cast<u32>(p.ny));
        o.u32v(static_cast<u32>(p.nz));
        o.u32v(static_cast<u32>(p.d));
    }
    for (i32 i = 0; i < c.volumeCount; ++i) {
        const CModelVolume& v = c.volumes[i];
        o.u32v(v.kind);
        o.u32v(v.zone);
        putBox(o, v.box);
        o.bytes(v.spare32, 40);
        o.u32v(static_cast<u32>(v.planeCount));
        o.u32v(0);
        o.bytes(v.spare80, 16);
    }
}

// Turns a material pointer back into a file index. A pointer into this level's own array gives its
// distance from the start, so materials + 3 gives 3; a null pointer or one outside the array falls
// back to the index kept in the record.
i32 materialIndexOf(const RModel& level, const ModelMaterial* m, i32 stored) {
    if (m && level.materials && m >= level.materials && m < level.materials + level.materialCount)
        return static_cast<i32>(m - level.materials);
    return stored;
}

// Writes a head of 40 bytes, or 48 with the two matrix indices of a skinned model, and directly
// after it the primitive's indices.
void putPrim(Out& o, const RModel& level, const MeshPrim& p, bool skinned, i32* indexTotal) {
    o.u32v(static_cast<u32>(materialIndexOf(level, p.material, p.materialIndex)));
    // The start is the number of indices written before this primitive, so it is stored before the
    // own count is added. After a first primitive of 6 indices the next one starts at 6.
    o.u32v(static_cast<u32>(*indexTotal));
    *indexTotal += p.indexCount;
    o.u16v(p.indexCount);
    o.u16v(p.spare10);
    o.u32v(static_cast<u32>(p.strip));
    o.u32v(static_cast<u32>(p.baseVertex));
    o.u32v(static_cast<u32>(p.highest));
    if (skinned) {
        o.u32v(static_cast<u32>(p.matrix[0]));
        o.u32v(static_cast<u32>(p.matrix[1]));
    }
    o.bytes(p.spare, 16);
    // Without an index array zeros are written, so the data still has the length the head
    // announces.
    for (u32 i = 0; i < p.indexCount; ++i) o.u16v(p.indices ? p.indices[i] : 0);
}

// Only the 32-byte head, with both list slots zero; the primitives themselves come later through
// putSubMeshPrims.
void putSubMesh(Out& o, const SubMesh& s) {
    o.u32v(0);
    o.u32v(static_cast<u32>(s.countA));
    o.u32v(0);
    o.u32v(static_cast<u32>(s.countB));
    o.bytes(s.spare16, 16);
}

// List A goes before list B, since only the two counts in the head tell where one ends and the
// other begins.
void putSubMeshPrims(Out& o, const RModel& level, const SubMesh& s, bool skinned, i32* indexTotal) {
    for (i32 i = 0; i < s.countA; ++i) putPrim(o, level, s.listA[i], skinned, indexTotal);
    for (i32 i = 0; i < s.countB; ++i) putPrim(o, level, s.listB[i], skinned, indexTotal);
}

void putMaterial(Out& o, const ModelMaterial& m) {
    o.bytes(m.spare0, 16);
    o.u32v(m.flags);
    o.u16v(static_cast<u16>(m.fileFrameTime));
    o.bytes(&m.frameCount, 1);
    o.bytes(&m.frameVar, 1);
    o.u32v(m.fileColour);
    o.bytes(m.spare28, 3);
    o.bytes(m.rgb, 9);
    o.bytes(m.textureId, 3);
    o.bytes(&m.layerTextureId, 1);
    o.u32v(m.envColour);
    const u8 bytes48[3] = {m.pass, m.extra, m.shaderKind};
    o.bytes(bytes48, 3);
    o.bytes(m.spare51, 5);
    const u8 bytes56[6] = {m.stage0, m.stage1, m.alpha, m.alphaRef, m.blend, m.layer};
    o.bytes(bytes56, 6);
    o.bytes(m.spare62, 18);
    putSource(o, m.texU);
    putSource(o, m.texV);
    putColourSource(o, m.colourSrc);
    putSource(o, m.alphaSrc);
    // The alpha source ends at 108 + 8 = 116 and the next kept bytes begin at 142, which leaves 26
    // zeros.
    o.zeros(142 - 116);  // the run-time slots and bytes
    o.bytes(m.spare142, 10);
}

// The record is taken as one piece because its fields overlap and are written by offset, some of
// them twice.
void putNodeAnim(Out& o, const NodeAnimRecord& n) {
    u8* p = o.take(M3DI_NODEANIM_SIZE);
    if (!p) return;
    memset(p, 0, M3DI_NODEANIM_SIZE);
    m3di_Put32(p, n.flags);
    p[4] = n.parent;
    p[5] = n.source;
    memcpy(p + 6, n.spare6, 2);
    m3di_Put32(p + 8, static_cast<u32>(n.rmatrix));
    for (int i = 0; i < 3; ++i) {
        m3di_PutValueSource(p + 12 + 8 * i, n.rot[i]);
        m3di_PutValueSource(p + 36 + 8 * i, n.scale[i]);
    }
    // A spinning node's rates lie over its first rotation sources.
    if ((n.flags & NODE_SPIN) && !(n.flags & NODE_CHANNEL_ROT))
        for (int i = 0; i < 3; ++i) m3di_PutF32(p + 12 + 4 * i, n.spin[i]);
    memcpy(p + 60, n.spare60, 32);
}

// Mirrors draw on the same running index total as the primitives, so their index starts carry on
// from the last primitive of the level.
void putMirror(Out& o, const RModel& level, const MirrorMesh& m, i32* indexTotal) {
    o.u32v(m.kind);
    for (f32 v : m.point) o.f32v(v);
    for (f32 v : m.normal) o.f32v(v);
    o.u32v(0);
    o.bytes(m.spare32, 16);
    o.u32v(static_cast<u32>(materialIndexOf(level, m.material, m.materialIndex)));
    o.u32v(static_cast<u32>(*indexTotal));
    *indexTotal += m.indexCount;
    o.u16v(m.indexCount);
    o.u16v(m.spare58);
    o.u32v(static_cast<u32>(m.strip));
    o.u32v(static_cast<u32>(m.baseVertex));
    o.u32v(static_cast<u32>(m.highest));
    o.bytes(m.spare72, 16);
    for (u32 i = 0; i < m.indexCount; ++i) o.u16v(m.indices ? m.indices[i] : 0);
}

void putProjector(Out& o, const RModel& level, const ProjectorRecord& p) {
    o.bytes(p.spare0, 32);
    for (f32 v : p.direction) o.f32v(v);
    o.bytes(p.spare44, 20);
    for (f32 v : p.matrix) o.f32v(v);
    o.u32v(static_cast<u32>(materialIndexOf(level, p.material, p.materialIndex)));
    o.zeros(12);
    o.bytes(p.spare144, 88);
}

// The order of the blocks is the file format. putLevel runs this twice with the same starting
// total, so the output may depend only on the level and that total.
void putLevelData(Out& o, const RModel& r, i32* indexTotal) {
    const bool skinned = (r.flags & RMODEL_SKINNED) != 0;
    for (i32 i = 0; i < r.entryCount; ++i)
        for (u32 w : r.entries[i].w) o.u32v(w);
    for (i32 i = 0; i < r.partCount; ++i) {
        const MeshGroup& g = r.groups[i];
        o.u32v(0);
        // A skinned level keeps its sub-meshes in the skin block, so its groups announce none.
        o.u32v(static_cast<u32>(skinned ? 0 : g.subMeshCount));
        o.u32v(0);
        o.u32v(static_cast<u32>(g.parent));
        o.bytes(g.spare16, 12);
        for (f32 v : g.pivot) o.f32v(v);
        o.bytes(g.spare40, 28);
        const u8 b[2] = {g.hasOrdinary, g.hasShader};
        o.bytes(b, 2);
        o.bytes(g.spare70, 2);
    }
    if (skinned) {
        // A missing skin block still writes its 28-byte head, with a count of 0, because the
        // level's flag says that one follows.
        const SkinBlock* s = r.skin;
        const i32 n = s ? s->subMeshCount : 0;
        o.u32v(0);
        o.u32v(static_cast<u32>(n));
        o.u32v(0);
        if (s) o.bytes(s->spare12, 16);
        else o.zeros(16);
        // All sub-mesh heads come first, then all their primitives in the same order; merging the
        // two loops would change the layout.
        for (i32 i = 0; i < n; ++i) putSubMesh(o, s->subMeshes[i]);
        for (i32 i = 0; i < n; ++i) putSubMeshPrims(o, r, s->subMeshes[i], true, indexTotal);
    } else {
        // The heads of every group precede the first primitive of any group, again in two separate
        // rounds.
        for (i32 i = 0; i < r.partCount; ++i)
            for (i32 k = 0; k < r.groups[i].subMeshCount; ++k) putSubMesh(o, r.groups[i].subMeshes[k]);
        for (i32 i = 0; i < r.partCount; ++i)
            for (i32 k = 0; k < r.groups[i].subMeshCount; ++k)
                putSubMeshPrims(o, r, r.groups[i].subMeshes[k], false, indexTotal);
    }
    for (i32 i = 0; i < r.materialCount; ++i) putMaterial(o, r.materials[i]);
    if (r.flags & RMODEL_NODE_ANIM)
        for (i32 i = 0; i < r.partCount; ++i) {
            // The flag promises one record per group, so missing records are written as zeros to
            // keep the following mirrors and projectors in place.
            if (r.nodeAnims) putNodeAnim(o, r.nodeAnims[i]);
            else o.zeros(M3DI_NODEANIM_SIZE);
        }
    for (i32 i = 0; i < r.mirrorCount; ++i) putMirror(o, r, r.mirrors[i], indexTotal);
    for (i32 i = 0; i < r.projectorCount; ++i) putProjector(o, r, r.projectors[i]);
}

void putLevel(Out& o, const RModel& r, i32* indexTotal) {
    // The data block is written first into the counting pass to learn its size.
    Out count{nullptr, 0, 0};
    // The counting run works on a copy. If it moved the real total, the index starts written below
    // would be too high by this level's whole index count.
    i32 countTotal = *indexTotal;
    putLevelData(count, r, &countTotal);
    u8* d = o.take(M3DI_DESC_SIZE);
    if (d) {
        // As with the header, the stored descriptor is laid down first and the known fields are
        // then set over it.
        memcpy(d, r.desc, M3DI_DESC_SIZE);
        m3di_Put32(d + M3DI_R_DATA_SIZE, static_cast<u32>(count.at));
        m3di_Put32(d + 4, 0);
        m3di_Put32(d + M3DI_R_MATERIALS, static_cast<u32>(r.materialCount));
        m3di_Put32(d + M3DI_R_MATERIALS + 4, 0);
        m3di_Put32(d + M3DI_R_GROUPS, static_cast<u32>(r.partCount));
        m3di_Put32(d + M3DI_R_GROUPS + 4, 0);
        m3di_Put32(d + M3DI_R_ENTRIES, static_cast<u32>(r.entryCount));
        m3di_Put32(d + M3DI_R_ENTRIES + 4, 0);
        m3di_Put16(d + M3DI_R_FRAME_COUNT, static_cast<u16>(r.frameCount));
        m3di_Put16(d + M3DI_R_FRAME_PERIOD, static_cast<u16>(r.framePeriod));
        // The file has a single byte for the flags, so only the low eight bits are kept.
        d[M3DI_R_FLAGS] = static_cast<u8>(r.flags);
        m3di_Put32(d + M3DI_R_SKIN_SLOT, 0);
        m3di_Put32(d + M3DI_R_NODEANIM_SLOT, 0);
        m3di_Put32(d + M3DI_R_RMATRIX_SLOT, 0);
        m3di_Put32(d + M3DI_R_MIRRORS, static_cast<u32>(r.mirrorCount));
        m3di_Put32(d + M3DI_R_MIRRORS + 4, 0);
        m3di_Put32(d + M3DI_R_PROJECTORS, static_cast<u32>(r.projectorCount));
        m3di_Put32(d + M3DI_R_PROJECTORS + 4, 0);
    }
    putLevelData(o, r, indexTotal);
}

// Writes the blocks one directly after the other, in the file's fixed order. m3di_WriteModel runs
// it once to count and once to write, so both runs must take the same branches.
void putModel(Out& o, const ModelRecord& rec) {
    const ModelHeader& h = rec.header;
    putHeader(o, h);
    for (i32 i = 0; i < h.pointCount; ++i) {
        const ModelPoint& p = h.points[i];
        const i32 w[7] = {p.x, p.y, p.z, p.dx, p.dy, p.dz, p.part};
        for (i32 v : w) o.u32v(static_cast<u32>(v));
        o.u32v(p.spare);
        o.name(p.name, 16);
    }
    // The texture count has no header field; it stands as a word of its own in front of the
    // records.
    o.u32v(static_cast<u32>(rec.textureCount));
    for (i32 i = 0; i < rec.textureCount; ++i) {
        const TextureRef& t = rec.textures[i];
        o.name(t.name, 16);
        o.name(t.name2, 16);
        o.bytes(t.unused32, 4);
        o.u16v(static_cast<u16>(t.id));
        o.u16v(t.flags);
        o.u16v(static_cast<u16>(t.width));
        o.u16v(static_cast<u16>(t.height));
        o.zeros(16);
    }
    if (h.cmodel) putCModel(o, *h.cmodel);
    else {
        // The collision block has no flag to mark it absent, so a model without one gets a
        // descriptor with zero counts and no data.
        CModel empty{};
        putCModel(o, empty);
    }
    // The mesh type decides how the untyped vertex array is read, 48-byte records with a weight or
    // 44-byte ones without, so it must match the type the array was built with.
    const bool skinnedVerts = h.meshType == M3DI_MESH_SKINNED;
    for (i32 i = 0; i < h.vertexCount; ++i) {
        if (skinnedVerts) {
            const RSVert& v = static_cast<const RSVert*>(h.vertices)[i];
            for (f32 f : v.pos) o.f32v(f);
            o.f32v(v.weight);
            for (f32 f : v.normal) o.f32v(f);
            o.u32v(v.diffuse);
            for (f32 f : v.uv0) o.f32v(f);
            for (f32 f : v.uv1) o.f32v(f);
        } else {
            const RVert& v = static_cast<const RVert*>(h.vertices)[i];
            for (f32 f : v.pos) o.f32v(f);
            for (f32 f : v.normal) o.f32v(f);
            o.u32v(v.diffuse);
            for (f32 f : v.uv0) o.f32v(f);
            for (f32 f : v.uv1) o.f32v(f);
        }
    }
    // One total runs through all the levels and is not reset: if level 0 holds 300 indices, the
    // first primitive of level 1 starts at 300.
    i32 indexTotal = 0;
    for (i32 i = 0; i < h.lodCount && i < MODEL_LEVELS; ++i) {
        if (h.level[i]) putLevel(o, *h.level[i], &indexTotal);
        else {
            // A missing level keeps its place as a bare 136-byte descriptor with data size 0, so
            // the levels after it keep their numbers.
            RModel empty{};
            putLevel(o, empty, &indexTotal);
        }
    }
    for (i32 i = 0; i < h.ctrlRegCount; ++i) {
        const CtrlReg& c = h.ctrlRegs[i];
        o.name(c.name, 16);
        o.u32v(static_cast<u32>(c.fileValue));
        o.bytes(c.spare20, 24);
    }
    for (i32 i = 0; i < h.rmatrixCount; ++i)
        for (f32 f : h.rmatrices[i].m) o.f32v(f);
    // The header flag alone decides whether the block exists. With the flag set and no record, the
    // two head words are written as zeros and no payload follows.
    if (h.flags & M3DI_FLAG_LIGHTINFO) {
        const Lightinfo* l = h.lightinfo;
        o.u32v(l ? static_cast<u32>(l->version) : 0);
        o.u32v(l ? static_cast<u32>(l->size) : 0);
        if (l && l->size > 0) o.bytes(l->payload, static_cast<u32>(l->size));
    }
    // Follows the same rule with a head of four words; the payload is copied only when its size is
    // positive.
    if (h.flags & M3DI_FLAG_VSTREAM) {
        const VStream* v = h.vstream;
        o.u32v(v ? v->word0 : 0);
        o.u32v(v ? static_cast<u32>(v->size) : 0);
        o.u32v(v ? v->word8 : 0);
        o.u32v(v ? v->word12 : 0);
        if (v && v->size > 0) o.bytes(v->payload, static_cast<u32>(v->size));
    }
}

}  // namespace

void m3di_PutValueSource(u8* p, const ValueSource& v) {
    p[0] = v.kind;
    // The index written is fileIndex, so a value later put in index alone does not reach the file.
    p[1] = v.fileIndex;
    m3di_Put16(p + 2, v.speed);
    m3di_Put16(p + 4, static_cast<u16>(v.minimum));
    m3di_Put16(p + 6, static_cast<u16>(v.maximum));
}

ValueSource m3di_GetValueSource(const u8* p) {
    ValueSource v{};
    v.kind = p[0];
    // Both indices start out as the file's byte, which lets the writer give back what was read.
    v.index = v.fileIndex = p[1];
    v.speed = m3di_U16(p + 2);
    v.minimum = m3di_I16(p + 4);
    v.maximum = m3di_I16(p + 6);
    return v;
}

// Returns the size of the image, or 0 for a null record or one that is too large. With a null or
// too small buffer nothing is written and the needed size is still returned, so a caller can ask
// first, then allocate, and must compare the result with its capacity.
u32 m3di_WriteModel(const ModelRecord* record, u8* out, u32 capacity) {
    if (!record) return 0;
    Out count{nullptr, 0, 0};
    putModel(count, *record);
    // Checked before the total is narrowed to 32 bits; a total of 0x100000010 would otherwise come
    // out as 16.
    if (count.at > 0x7FFFFFFF) return 0;
    const u32 size = static_cast<u32>(count.at);
    if (out && capacity >= size) {
        Out o{out, capacity, 0};
        // Repeats the walk with a real buffer. The record must not change between the two runs, as
        // the capacity was compared with the size from the first.
        putModel(o, *record);
    }
    return size;
}
