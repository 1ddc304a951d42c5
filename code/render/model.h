// The model manager and the loaded 3DI model.
//
// model_FindOrLoad finds a model by name or reads its 3DI file (model_Read, through the
// file layer: disk or archives) into one record of the model list. Game code holds the
// model header; the drawing code reaches the rest of the record through it
// (model_RecordOf). Every block of the file is read field by field into the records
// below; the file's slot words become references, array indices become references to
// their records, and the fields the reader rewrites (channel numbers, the lighting
// mode's colour, frame times) keep their stored values beside them for the writer.
//
// Units: collision data in world axes (x forward, y left, z up), 16.16 units (vertices
// in 1/256 units, normals at 2^14); render data (vertices, pivots, matrices) in the
// graphics axes (gx = -y, gy = z, gz = x) as floats.
//
// The collision record (CModel) is what hits, sight, falls, decals and particles read:
// parts, each with its own ranges of the shared vertices, normals, triangles and hulls;
// hulls with their planes; the snap points. Its field names are fixed for those callers.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"
#include "render/m3di.h"

struct dcb;
struct RModel;
struct CModel;
class GTexture;
class GMaterial;
class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;

// The handlers an object-type tag selects (draw, channel hook, transform).
typedef i32 (*ObjDrawFn)(RModel* level, u32 clipFlags, dcb* object, i32 levelIndex);
typedef void (*ObjHookFn)(dcb* object);
// One fixed matrix per collision node of the model, in the shared transform array.
typedef FixMatrix* (*ObjTransformFn)(CModel* model, dcb* object, u32 unused);

constexpr i32 MODEL_LEVELS = 4;

// --- named points and textures ---

// A named point: position and direction in model space (16.16), the collision part it
// moves with, and its name.
struct ModelPoint {
    i32 x, y, z;
    i32 dx, dy, dz;
    i32 part;
    u32 spare;
    char name[17];  // 16 stored bytes, always terminated here
};

struct TextureRef {
    char name[17];   // the file name with its extension, or a folder (M3DI_TEX_IN_FOLDER)
    char name2[17];  // the second name: alone, in the folder, and the normal map's source
    u8 unused32[4];
    i16 id;  // what materials name
    u16 flags;
    i16 width, height;  // the checkerboard's size when loading fails
    GTexture* texture[2];  // variants 0 and 1 (run time)
    GTexture* extra;       // the combined extra texture (run time)
    GTexture* normalMap;   // built from the second name (run time)
};

// --- collision ---

// Collision vertex, 1/256 units.
struct CModelVertex {
    i16 x, y, z;
    i16 pad;
};

// Face normal at 2^14 and the plane selector (M3DI_PLANE_*).
struct CModelNormal {
    i16 x, y, z;
    u16 plane;
};

// A hit triangle: three vertex indices and a normal index within its part's ranges; the
// plane distance (16.16: (normal . p >> 14) + planeDist is 0 on the face and positive in
// front of it); its box (min x, max x, min y, max y, min z, max z, 16.16); flags
// (CTRI_*); the surface material.
struct CModelTri {
    i16 v[3];
    i16 normal;
    i32 planeDist;
    i32 box[6];
    u32 flags;
    u8 material;
    u8 pad[3];
};

// A plane of a hull: outward unit normal and distance, 16.16; inside where
// ((n . p) >> 16) + d <= 0.
struct CModelPlane {
    i32 nx, ny, nz;
    i32 d;
};

// A convex hit volume (hull).
struct CModelVolume {
    u32 kind;  // CVOLUME_PLANES: a list of planes
    u32 zone;
    i32 box[6];
    i32 planeCount;
    CModelPlane* planes;
    u8 spare32[40];
    u8 spare80[16];
};

struct CModelPart {
    u32 flags;  // CPART_BREAKABLE
    i32 vertexCount;
    CModelVertex* vertices;
    i32 triCount;
    CModelTri* tris;
    i32 normalCount;
    CModelNormal* normals;
    i32 volumeCount;
    CModelVolume* volumes;
    i32 node;      // the node that moves the part (a skinned model's parent bone)
    i32 pivot[3];  // 16.16
    i32 radius;    // 16.16, about the pivot
    u8 material;
    i32 box[6];
    char name[17];
    u8 spare45[7];
    u8 spare104[24];
};

struct CModel {
    i32 box[6];  // min x, max x, min y, max y, min z, max z (16.16)
    i32 partCount;
    CModelPart* parts;
    i32 pointCount;  // the point list the mission start snaps with
    i32 (*points)[3];
    // The shared arrays the parts' ranges lie in.
    i32 vertexCount;
    CModelVertex* vertices;
    i32 normalCount;
    CModelNormal* normals;
    i32 triCount;
    CModelTri* tris;
    i32 planeCount;
    CModelPlane* planes;
    i32 volumeCount;
    CModelVolume* volumes;
    i32 dataSize;
    void* data;  // the one block the arrays lie in
    u8 desc[M3DI_DESC_SIZE];  // the descriptor as stored (its unread words)
};

// --- render data ---

// The 44-byte and 48-byte vertices, as the vertex buffers take them.
struct RVert {
    f32 pos[3];
    f32 normal[3];
    u32 diffuse;  // bytes B, G, R, A
    f32 uv0[2];
    f32 uv1[2];
};
struct RSVert {
    f32 pos[3];
    f32 weight;  // of the first of the primitive's two matrices
    f32 normal[3];
    u32 diffuse;
    f32 uv0[2];
    f32 uv1[2];
};
static_assert(sizeof(RVert) == M3DI_RVERT_SIZE && sizeof(RSVert) == M3DI_RSVERT_SIZE, "vertex buffer layouts");

// An animated value: kind, index (for channel kinds the channel number once loaded),
// speed, minimum and maximum.
struct ValueSource {
    u8 kind;
    u8 index;
    u16 speed;
    i16 minimum, maximum;
    u8 fileIndex;  // the index as stored (a CtrlReg index for channel kinds)
};
// The 12-byte colour source: colours A and B are 0x00RRGGBB.
struct ColourSource {
    u8 kind;
    u8 index;
    u16 speed;
    u32 colourA, colourB;
    u8 fileIndex;
};

struct TextureRef;
struct ModelMaterial {
    u8 spare0[16];
    u32 flags;  // MAT_* and the drawing's bits; the model's masks apply when materials are made
    i16 frameTime;  // x 0.6 on load for frame-animated materials
    i8 frameCount;
    i8 frameVar;
    u32 colour;  // 0x00RRGGBB of the lighting mode, set on load
    u8 spare28[3];
    u8 rgb[3][3];
    i8 textureId[3];  // by lighting mode
    i8 layerTextureId;
    u32 envColour;
    u8 pass;   // 48
    u8 extra;  // 49
    u8 shaderKind;
    u8 spare51[5];
    u8 stage0;
    u8 stage1;
    u8 alpha;
    u8 alphaRef;
    u8 blend;
    u8 layer;  // the next record is this one's second layer
    u8 spare62[18];
    ValueSource texU, texV;
    ColourSource colourSrc;
    ValueSource alphaSrc;
    TextureRef* texture;  // the record in use (the lighting mode's texture id)
    // Made by the material set-up (run time).
    GMaterial* second;
    GMaterial* pass0;
    GMaterial* pass1;
    u32 shader0, shader1;
    u8 passByte0, passByte1;
    u8 spare142[10];
    // As stored, for the writer.
    i16 fileFrameTime;
    u32 fileColour;
};

// A model's buffer bindings: the fixed-function half, the shader half, the format word.
struct RenderBinding {
    struct Half {
        IDirect3DVertexBuffer8* vertexBuffer;
        IDirect3DIndexBuffer8* indexBuffer;
        i32 firstVertex;
        i32 firstIndex;
        i32 stride;
        i32 software;
    } fixed, shader;
    u32 format;  // vertex format code or stream-declaration shader
};

struct MeshPrim {
    ModelMaterial* material;
    i32 materialIndex;  // as stored
    i32 indexStart;     // in the one index space of every level
    u16 indexCount;
    u16 spare10;
    i32 strip;  // 0: triangle list
    i32 baseVertex;
    i32 highest;
    i32 matrix[2];  // skinned heads: the two blended matrices
    u8 spare[16];
    u16* indices;
};

// One per mesh group; list B follows list A directly.
struct SubMesh {
    MeshPrim* listA;  // opaque
    i32 countA;
    MeshPrim* listB;  // translucent
    i32 countB;
    u8 spare16[16];
};

struct MeshGroup {
    SubMesh* subMeshes;
    i32 subMeshCount;
    RenderBinding* binding;
    i32 parent;  // parent or matrix index of the node
    u8 spare16[12];
    f32 pivot[3];  // graphics axes
    u8 spare40[28];
    u8 hasOrdinary;
    u8 hasShader;
    u8 spare70[2];
};

struct SkinBlock {
    SubMesh* subMeshes;
    i32 subMeshCount;
    RenderBinding* binding;
    u8 spare12[16];
};

struct NodeAnimRecord {
    u32 flags;  // NODE_*
    u8 parent;
    u8 source;
    u8 spare6[2];
    i32 rmatrix;  // 0 none, k: entry k of the table
    ValueSource rot[3];    // 12, 20, 28: about graphics Y, X, Z
    ValueSource scale[3];  // 36, 44, 52
    f32 spin[3];  // the spin rates about Y, X, Z (turns a second) that share bytes 12..23
    u8 spare60[32];
};

struct MirrorMesh {
    u32 kind;  // 1: a mirror
    f32 point[3];
    f32 normal[3];
    RenderBinding* binding;
    u8 spare32[16];
    ModelMaterial* material;
    i32 materialIndex;
    i32 indexStart;
    u16 indexCount;
    u16 spare58;
    i32 strip;
    i32 baseVertex;
    i32 highest;
    u8 spare72[16];
    u16* indices;
};

struct ProjectorRecord {
    u8 spare0[32];
    f32 direction[3];
    u8 spare44[20];
    f32 matrix[16];
    ModelMaterial* material;
    i32 materialIndex;
    GTexture* texture;
    GMaterial* material0;
    GMaterial* material1;
    u8 spare144[88];
};

struct RMatrix {
    f32 m[16];
};

// The 12-byte records at the start of a level's data.
struct RModelEntry {
    u32 w[3];
};

// One level of detail.
struct RModel {
    u32 flags;  // RMODEL_SKINNED, RMODEL_NODE_ANIM
    i32 partCount;  // mesh groups, one per node
    MeshGroup* groups;
    i32 materialCount;
    ModelMaterial* materials;
    i32 entryCount;
    RModelEntry* entries;
    i16 frameCount;   // of frame-animated materials
    i16 framePeriod;  // ticks
    SkinBlock* skin;
    NodeAnimRecord* nodeAnims;  // one per group with RMODEL_NODE_ANIM
    RMatrix* matrices;  // the model's table
    i32 matrixCount;
    i32 mirrorCount;
    MirrorMesh* mirrors;
    i32 projectorCount;
    ProjectorRecord* projectors;
    i32 dataSize;
    void* data;  // the one block the records lie in
    u8 desc[M3DI_DESC_SIZE];  // the descriptor as stored
};

struct CtrlReg {
    char name[17];
    i32 channel;    // the animation channel the name stands for
    i32 fileValue;  // the word stored over it
    u8 spare20[24];
};

struct Lightinfo {
    i32 version;
    i32 size;
    u8* payload;
    u8* at60;  // the reference the payload's word at 40 stands for
};

struct VStream {
    u32 word0;
    i32 size;
    u32 word8, word12;
    u8* payload;  // 24 bytes a vertex: tangent, binormal
};

// The file header of a loaded model with its blocks, which is what game code holds.
struct ModelHeader {
    char name[32];  // as loaded, with the ".3DI" extension
    u8 meshType;    // 'M' or 'S'
    u8 version;
    i32 revision;
    u32 flags;  // M3DI_FLAG_*
    i32 lodCount;
    i32 switchSize[MODEL_LEVELS];  // level distance thresholds, largest first
    u32 drawType[MODEL_LEVELS];    // the four object-type tags
    i32 boundingRadius;            // 16.16
    i32 halfWidth;                 // horizontal half-size, 16.16
    i32 halfHeight;                // vertical half-size, 16.16
    i32 lowestPoint;               // z of the lowest point, 16.16
    ObjDrawFn drawHandler[MODEL_LEVELS];  // bound to the tags when the model is loaded
    ObjTransformFn transformHandler;      // bound to the first tag
    CModel* cmodel;
    i32 vertexCount;
    void* vertices;  // RVert or RSVert by meshType
    RModel* level[MODEL_LEVELS];
    i32 pointCount;
    ModelPoint* points;
    Lightinfo* lightinfo;
    i32 ctrlRegCount;
    CtrlReg* ctrlRegs;
    i32 rmatrixCount;
    RMatrix* rmatrices;
    VStream* vstream;
    u8 file[M3DI_HEADER_SIZE];  // as stored (its unread bytes)
};

// A loaded model, one of the model list.
struct ModelRecord {
    ModelRecord* next;
    ModelHeader header;
    TextureRef* textures;
    i32 textureCount;
    u32 vertexKind;       // 0: 44-byte vertices, 1: 48-byte
    u32 shaderMaterials;  // 1 when a primitive uses a shader material
    i32 indexTotal;       // 16-bit indices of every level
    u32 orMask, andMask;  // material flag masks of this model
    RenderBinding binding;
    u32 placed;  // put into a vertex buffer
    i32 pathA;   // fixed-function passes: 1 system-memory, 2 video-memory buffers
    i32 pathB;   // shader passes: 0 none, 1, 2
    u32 sizeCap; // loaded with the texture size cap on
    u32 built;   // made by model_BuildBox and not yet asked for
};

ModelRecord* model_RecordOf(ModelHeader* model);
const ModelRecord* model_RecordOf(const ModelHeader* model);

// --- the manager ---

// Finds a model by name (".3DI" replaces an extension or is added) or reads its file;
// *loaded is 1 only when this call loaded it. Null when it cannot be read (the reason is
// in "3di_log.txt").
ModelHeader* model_FindOrLoad(const char* name, i32* loaded);
// The model's first point of that name (without case), or null.
ModelPoint* model_FindPoint(ModelHeader* model, const char* name);
ModelHeader* model_FindByName(const char* name);
// A level's mesh group: its pivot (graphics axes, floats) and the node it hangs from
// (the bone that moves it); 1, or 0 when the level has no such group.
i32 model_GetGroupPivot(const RModel* level, i32 group, f32* pivot, i32* bone);
// Per-load settings, read by the next load.
void model_SetLoadMaterialFlags(u32 orMask, u32 clearMask);
void model_SetVertexTint(u32 colour);
void model_SetLightingMode(i32 mode);
i32 model_LightingMode();
// A non-zero value lifts the texture size cap for the following load; 0 restores it.
void model_SetTextureSizeCap(i32 lift);
i32 model_TextureSizeCapped();
// 2: quarter-size textures, 1: half size, else full size.
void model_SetTextureQuality(i32 setting);
u32 model_TextureLoadFlags();

// Mission and device hooks.
void model_MissionStart();
void model_CreateVertexBuffers();
void model_CreateTexturesAndMaterials();
void model_ReleaseAllMaterials();
void model_ReleaseBuffers();
void model_MissionEnd();
void model_DeviceLost();
void model_DeviceRestored();

// Frees every model loaded for the mission.
void model_FreeAll();
void model_ListInit();
i32 model_Count();
ModelRecord* model_First();
// 0 without hardware transform and lighting, 1 with it but without both shader kinds,
// 2 with vertex and pixel shaders.
i32 model_ShaderLevel();
// The capability words the render paths and shader kinds follow; filled by
// model_MissionStart (tests may set them).
extern u32 model_CapsHardwareTL, model_CapsVertexShaders, model_CapsPixelShaders;

// One line to "3di_log.txt" ("<BREAK>" writes a rule, "<TIME>..." nothing).
void model_Log(const char* text);
void model_Logf(const char* format, ...);
void model_LogFinalStats();
// Creates the first absent "3dilst%02i.txt" (1..99) with its heading; its number, or 0.
i32 model_WriteFileList(const char* missionName);

// --- the reader ---

// Reads one file into a constructed record (model_Construct); 0, or -1 after a log line.
i32 model_Read(ModelRecord* record, const char* fileName);
// The same from an image in memory (the box builder, the content tool).
i32 model_ReadImage(ModelRecord* record, const void* data, u32 size, const char* name);
// Clears the record, names it and takes the current material masks.
void model_Construct(ModelRecord* record, const char* name);
// Frees every block of the record (not the record itself).
void model_Destroy(ModelRecord* record);

// --- for tests ---

// A box model of the given half sizes (16.16, centred on the origin in x and y, from
// z = 0 up to 2 x hz): its 3DI image written and read back into the list. One part of
// 8 vertices and 12 hit triangles, one hull of 6 planes, one level of one mesh group,
// tags "gnrc", and a named point when pointName is given. The first model_FindOrLoad of
// its name reports it loaded. Null when it cannot be made.
ModelHeader* model_BuildBox(const char* name, i32 hx, i32 hy, i32 hz, const char* pointName = nullptr,
                            i32 px = 0, i32 py = 0, i32 pz = 0);
