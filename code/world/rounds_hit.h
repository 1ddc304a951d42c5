// Where a round's path meets something: the segment tests that find the nearest model
// polygon (or bone part) of an object along a path, the water-crossing test, the four hit
// handlers of the round step, penetration and the direct-hit damage rules.
#pragma once
#include <cstdio>

#include "platform/types.h"

struct dcb;

// Model materials (a byte of every hit triangle and part); material m plays the
// ammunition effect m + 4.
enum RoundMaterial : u32 {
    MAT_OBJ = 0,
    MAT_DIRT = 1,
    MAT_WOOD = 13,
    MAT_METAL = 14,
    MAT_GLASS = 15,
    MAT_CLOTH = 16,
    MAT_FOLIAGE = 17,
    MAT_HMETAL = 18,
    MAT_STONE = 12,
    MAT_FLESH = 19,
};

// The hit triangles' flags are the model reader's CTRI_* (render/m3di.h).

struct SegmentTest {
    i32 x1[4];  // start and a spare word
    i32 x2[4];  // end
    i32 dir[3];  // unit direction, 16.16
    i32 spare11;
    i32 length;
    i32 box[6];  // min x, max x, min y, max y, min z, max z
    dcb* ignore;
    u32 flags;     // of the polygon or bone part hit
    u32 material;  // of the polygon or bone part hit
    i32 spare22[5];
    i32 hit;
    i32 hitDistance;  // before a test, the length
    i32 hitOwner;     // index in the table tested
    i32 hitSubowner;  // part
    i32 hitSsubowner; // polygon
};

// Start, end, direction, length and box from two points; hit cleared, hitDistance the
// length. The direction and length use 64-bit products.
void rounds_BuildSegment(SegmentTest* seg, const i32* start, const i32* end, dcb* ignore);

// 0 when something was hit (the nearest hit in the record), else 1. eitherSide 1 lets
// one-sided polygons be hit from behind unless they carry 0x800.
i32 rounds_HitTestObjects(dcb* table, u32 count, SegmentTest* seg, i32 eitherSide);
i32 rounds_TestObjectsAlongPath(dcb* table, u32 count, SegmentTest* seg);
i32 rounds_HitTestObjectsB(dcb* table, u32 count, SegmentTest* seg);
i32 rounds_HitTestObjectsC(dcb* table, u32 count, SegmentTest* seg, i32 eitherSide);
i32 rounds_HitTestObjectsSky(dcb* table, u32 count, SegmentTest* seg, i32 eitherSide);
i32 rounds_HitTestSpheres(dcb* table, u32 count, SegmentTest* seg);
i32 rounds_TestOrganicsAlongPath(dcb* table, u32 count, SegmentTest* seg);
// 0 when the segment crosses the water level (hitDistance set to the crossing), else 1.
i32 rounds_CrossesWaterLevel(SegmentTest* seg);
void rounds_DumpSegment(FILE* file, const SegmentTest* seg);

// The hit handlers of the step; *passThrough set tells the step to go on within the tick.
void rounds_HitTerrain(dcb* round, i32 x, i32 y, i32 z);
void rounds_HitItem(dcb* round, i32 x, i32 y, i32 z, i32 kind, SegmentTest* seg, i32* passThrough, const i32* dir);
void rounds_HitOrganic(dcb* round, i32 x, i32 y, i32 z, SegmentTest* seg, SegmentTest* test, i32* passThrough);
void rounds_HitWater(dcb* round, i32 x, i32 y, i32 z, const i32* dir);

// 1 when the object stops the round, 0 when the round goes on through it.
i32 rounds_HitObject(dcb* round, dcb* object, SegmentTest* seg);
i32 rounds_HitObjectByKind(dcb* round, dcb* object, SegmentTest* seg);
// Penetration factor (16.16) of a material; 0 for the ones no round passes.
i32 rounds_PenetrationFactor(u32 material);
void rounds_Penetrate(i32 factor, dcb* round, i32 armour);
// mass x |v|^2 / 2^17, at least 1.
i32 rounds_ImpactEnergy(dcb* round);
// Deflects the round's velocity off the polygon the segment test recorded.
void rounds_Deflect(dcb* round, const SegmentTest* seg, dcb* object);
// The object's model for hits: the husk when it shows it and has one.
struct ModelHeader;
ModelHeader* rounds_HitModel(const dcb* object);
// The object's node matrices (one per collision part; word 15 bits 0-1 skip the part).
struct FixMatrix;
FixMatrix* rounds_NodeMatrices(ModelHeader* model, dcb* object);
struct CModelNormal;
// A segment from a to b (world, 16.16) in the space of a collision part placed by its
// node matrix (with the object's scale, 0 for none): its ends and its bounding box
// (min, max a axis).
void rounds_SegmentInPart(const FixMatrix* node, i32 scale, const i32* a, const i32* b, i32* l0, i32* l1, i32* box);
// The signed distance of a part-space point from a triangle's plane (16.16).
i32 rounds_PlaneDistance(const CModelNormal& n, i32 planeDist, const i32* p);
// Whether two boxes (min, max an axis) overlap.
bool rounds_BoxesOverlap(const i32* a, const i32* b);
