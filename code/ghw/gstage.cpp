#include "ghw/gstage.h"

#include <cstring>

#include "ghw/ghw.h"
#include "ghw/ghwdev.h"

GStageCache GStage_Cache;
GStageProgram GStage_LastSent;

void GStage_ForgetLastSent() {
    // No program holds these words, so every comparison with them differs.
    std::memset(&GStage_LastSent, 0xFF, sizeof GStage_LastSent);
}
HRESULT (*GStage_Validate)(const GStageProgram* candidate, DWORD* passes) = GStage_ValidateOnDevice;

namespace {

// The two work programs the searches build in.
GStageProgram g_singleWork;
GStageProgram g_doubleWork;

constexpr u32 kM2Bit = 0x80000;      // MODULATE2X allowed
constexpr u32 kColourMask = 0x3F00;
constexpr u32 kAlphaMask = 0xF0;
constexpr u32 kBlendMask = 0xF;

// --- the permutation tables ---

// Operation and argument codes of the tables: real D3DTEXTUREOP and D3DTA numbers, plus
// two that are resolved per call.
enum : u32 {
    OP_M2 = 0x100,  // MODULATE2X when the word allows it, else MODULATE
    ARG_X = 0x100,  // the stage's texture argument
};
constexpr u32 S1 = D3DTOP_SELECTARG1, S2 = D3DTOP_SELECTARG2, MOD = D3DTOP_MODULATE, ADD = D3DTOP_ADD,
              SUB = D3DTOP_SUBTRACT, DOT3 = D3DTOP_DOTPRODUCT3, M2 = OP_M2;
constexpr u32 DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TEX = D3DTA_TEXTURE, TF = D3DTA_TFACTOR, X = ARG_X,
              PLUS_A = D3DTA_ALPHAREPLICATE;

struct Op {
    u32 op, arg1, arg2;
};

struct OpList {
    u32 count;
    Op ops[9];
};

struct BlendPair {
    u32 src, dest;
};

struct BlendList {
    u32 count;
    BlendPair pairs[3];
};

constexpr u32 ZERO = D3DBLEND_ZERO, ONE = D3DBLEND_ONE, SRCCOLOR = D3DBLEND_SRCCOLOR,
              SRCALPHA = D3DBLEND_SRCALPHA, INVSRCALPHA = D3DBLEND_INVSRCALPHA, DESTCOLOR = D3DBLEND_DESTCOLOR;

// By blend mode 0 to 15; modes 14 and 15 have none.
constexpr BlendList kBlends[16] = {
    {1, {{ONE, ZERO}}},
    {1, {{SRCALPHA, INVSRCALPHA}}},
    {3, {{ONE, ONE}, {SRCALPHA, ONE}, {SRCALPHA, INVSRCALPHA}}},
    {1, {{ZERO, INVSRCALPHA}}},
    {1, {{DESTCOLOR, ONE}}},
    {1, {{SRCALPHA, ZERO}}},
    {1, {{ZERO, SRCCOLOR}}},
    {1, {{ZERO, ONE}}},
    {1, {{DESTCOLOR, SRCCOLOR}}},
    {1, {{SRCCOLOR, ZERO}}},
    {1, {{SRCCOLOR, ONE}}},
    {1, {{ONE, SRCALPHA}}},
    {1, {{ONE, INVSRCALPHA}}},
    {1, {{SRCALPHA, SRCCOLOR}}},
    {0, {}},
    {0, {}},
};

// By alpha mode >> 4; modes 0x70 to 0xC0 have none.
constexpr OpList kAlphaModes[16] = {
    {4, {{S2, DIF, TF}, {S2, DIF, DIF}, {S1, DIF, DIF}, {S1, X, DIF}}},
    {3, {{S2, DIF, TF}, {S2, DIF, DIF}, {S1, DIF, DIF}}},
    {3, {{S2, X, DIF}, {S2, DIF, DIF}, {S1, DIF, DIF}}},
    {4, {{S1, X, CUR}, {S2, CUR, X}, {S2, DIF, X}, {S1, X, DIF}}},
    {4, {{MOD, X, TF}, {MOD, TF, X}, {MOD, DIF, X}, {MOD, X, DIF}}},
    {4, {{MOD, X, DIF}, {MOD, DIF, X}, {S2, DIF, X}, {S1, X, DIF}}},
    {4, {{S1, TEX, CUR}, {S2, CUR, TEX}, {S2, DIF, TEX}, {S1, TEX, DIF}}},
    {0, {}},
    {0, {}},
    {0, {}},
    {0, {}},
    {0, {}},
    {0, {}},
    {2, {{ADD, DIF, TEX}, {ADD, TEX, DIF}}},
    {1, {{SUB, CUR, TEX}}},
    {2, {{MOD, CUR, TEX}, {MOD, TEX, CUR}}},
};
constexpr OpList kAlphaWholeWord = {2, {{S1, CUR, DIF}, {S2, DIF, CUR}}};  // word 0xFFFFFFFF

constexpr OpList kColourWholeAll = {2, {{S1, CUR, DIF}, {S2, DIF, CUR}}};  // word 0xFFFFFFFF
constexpr OpList kColourWhole1000 = {1, {{MOD, CUR, CUR}}};                 // word 0x1000
constexpr OpList kColourWholeTexA = {1, {{MOD, TEX, TEX | PLUS_A}}};        // word 0x80000001

// By colour mode >> 8 for the modes up to 0x1000; 0x2000 apart.
constexpr OpList kColourModes[17] = {
    {0, {}},
    {2, {{S1, TF, DIF}, {S2, DIF, TF}}},
    {9,
     {{S2, TF, DIF},
      {S1, DIF, TF},
      {S1, DIF, DIF},
      {S2, DIF, DIF},
      {MOD, DIF, DIF},
      {MOD, DIF, TF},
      {MOD, TF, DIF},
      {MOD, DIF, TEX},
      {MOD, TEX, DIF}}},
    {2, {{M2, DIF, TF}, {M2, TF, DIF}}},
    {8,
     {{S1, X, CUR}, {S2, CUR, X}, {S1, X, DIF}, {S2, DIF, X}, {MOD, TF, X}, {MOD, X, TF}, {MOD, DIF, X}, {MOD, X, DIF}}},
    {2, {{M2, X, TF}, {M2, TF, X}}},
    {2, {{M2, X, DIF}, {M2, DIF, X}}},
    {2, {{MOD, X | PLUS_A, DIF}, {MOD, DIF, X | PLUS_A}}},
    {2, {{DOT3, X, TF}, {DOT3, TF, X}}},
    {2, {{DOT3, X, DIF}, {DOT3, DIF, X}}},
    {0, {}},
    {0, {}},
    {0, {}},
    {2, {{ADD, DIF, TEX}, {ADD, TEX, DIF}}},
    {1, {{SUB, CUR, TEX}}},
    {2, {{M2, CUR, TEX}, {M2, TEX, CUR}}},
    {1, {{MOD, CUR, CUR}}},
};
constexpr OpList kColour2000 = {1, {{M2, X, X | PLUS_A}}};
constexpr OpList kNone = {0, {}};

u32 resolveArg(u32 arg, u32 x) { return (arg & ARG_X) ? (arg & ~ARG_X) | x : arg; }

u32 resolveOp(u32 op, u32 word) {
    if (op != OP_M2) return op;
    return (word & kM2Bit) ? D3DTOP_MODULATE2X : D3DTOP_MODULATE;
}

// Writes permutation n of a list into the op and its two arguments; 1 when n is the last
// one (or past it, when nothing is written).
int writeOps(const OpList& list, u32 n, u32 word, u32 x, u32* op, u32* arg1, u32* arg2) {
    if (n >= list.count) return 1;
    const Op& o = list.ops[n];
    *op = resolveOp(o.op, word);
    *arg1 = resolveArg(o.arg1, x);
    *arg2 = resolveArg(o.arg2, x);
    return n + 1 >= list.count ? 1 : 0;
}

const OpList& colourList(u32 flags) {
    if (flags == 0xFFFFFFFF) return kColourWholeAll;
    if (flags == 0x1000) return kColourWhole1000;
    if (flags == 0x80000001) return kColourWholeTexA;
    const u32 mode = flags & kColourMask;
    if (mode == 0x2000) return kColour2000;
    if ((mode >> 8) < 17) return kColourModes[mode >> 8];
    return kNone;
}

// --- the search ---

IDirect3DDevice8* device() { return Ghw_Device.m_pDevice; }

// A work program before a build: no words of an earlier build, and on every stage the
// colour and alpha passed on unchanged, which is what a mode without permutations leaves
// (an operation of 0 is none the device knows).
void clear(GStageProgram* p) {
    std::memset(p, 0, sizeof *p);
    for (u32 s = 0; s < GSTAGE_STAGES; s++) {
        p->stage(s, GSS_ALPHAOP) = D3DTOP_SELECTARG1;
        p->stage(s, GSS_ALPHAARG1) = D3DTA_CURRENT;
        p->stage(s, GSS_COLOROP) = D3DTOP_SELECTARG1;
        p->stage(s, GSS_COLORARG1) = D3DTA_CURRENT;
    }
}

// Sends a candidate and asks the card about it; true when the card can draw it, and with
// onePass also only when it can in a single pass.
bool tryProgram(const GStageProgram* p, bool onePass = false) {
    GMaterial_RunProgram(p);
    DWORD passes = 0;
    if (GStage_Validate(p, &passes) != D3D_OK) return false;
    return !onePass || passes == 1;
}

const ForcedPermutation* findForced(u32 key, bool twoWord) {
    const ForcedPermutation* row = Ghw_Device.m_pForcedPermutations;
    if (!row) return nullptr;
    for (; row->key != 0xFFFFFFFF; row++)
        if (row->key == key && (row->kind != 0) == twoWord) return row;
    return nullptr;
}

bool stage1ReadsCurrent(const GStageProgram* p, bool alphaToo) {
    return p->stage(1, GSS_COLORARG1) == D3DTA_CURRENT || (alphaToo && p->stage(1, GSS_ALPHAARG1) == D3DTA_CURRENT);
}

// One builder call of a search: which builder, the word handed to it, the stage.
enum StepKind : u32 { BLEND, ALPHA, COLOUR };
struct Step {
    StepKind kind;
    u32 word;
    u32 stage;
};

int buildStep(const Step& s, GStageProgram* p, u32 n) {
    switch (s.kind) {
        case BLEND: return GStage_BlendOps(s.word, p, n);
        case ALPHA: return GStage_AlphaOps(s.word, p, s.stage, n);
        default: return GStage_ColorOps(s.word, p, s.stage, n);
    }
}

constexpr u32 kMaxSteps = 7;

// The builders as nested loops over their permutations, the first step outermost; visit
// sees every combination (with the permutation numbers) until it accepts one.
template <class Visit>
bool nest(GStageProgram* p, const Step* steps, u32 count, u32 depth, u32* perms, Visit& visit) {
    if (depth == count) return visit(perms);
    for (u32 n = 0;; n++) {
        const int last = buildStep(steps[depth], p, n);
        perms[depth] = n;
        if (nest(p, steps, count, depth + 1, perms, visit)) return true;
        if (last) return false;
    }
}

template <class Visit>
bool search(GStageProgram* p, const Step* steps, u32 count, Visit visit) {
    u32 perms[kMaxSteps] = {};
    return nest(p, steps, count, 0, perms, visit);
}

// A program's code: one 4-bit permutation number per builder call, the first highest.
u32 codeOf(const u32* perms, u32 count) {
    u32 code = 0;
    for (u32 i = 0; i < count; i++) code = (code << 4) | (perms[i] & 15);
    return code;
}

// Three stages: the first two combine the textures, the third applies the material's
// modes; every run re-sends the whole state shadow.
bool searchThree(GStageProgram* p, const Step (&steps)[7], bool onePass, bool noStage1Current) {
    p->words[GSP_COUNT] = 3;
    return search(p, steps, 7, [&](const u32* perms) {
        p->words[GSP_CODE] = codeOf(perms, 7);
        Ghw_Device.m_shadow.force = 1;
        return tryProgram(p, onePass) && !(noStage1Current && stage1ReadsCurrent(p, false));
    });
}

// The search for the second flag word 6 (steps A.1 and A.2).
bool searchSubtract(u32 f0, GStageProgram* p) {
    if (!Ghw_Device.m_bNoTwoStageSearch) {
        const Step two[5] = {
            {BLEND, f0, 0},
            {ALPHA, 0xD0, 0},
            {COLOUR, (f0 & 0x400) ? (f0 & ~kM2Bit) : 0x400, 0},
            {ALPHA, 0xE0, 1},
            {COLOUR, (f0 & 0x400) ? 0xE00u : f0, 1},
        };
        for (u32 pass = 0; pass < 2; pass++) {
            p->words[GSP_COUNT] = 2;
            if (search(p, two, 5, [&](const u32* perms) {
                    p->words[GSP_CODE] = codeOf(perms, 5);
                    return tryProgram(p);
                }))
                return true;
        }
    }
    const Step three[7] = {
        {BLEND, f0, 0},     {ALPHA, 0x30, 0}, {COLOUR, 0x400, 0},         {ALPHA, 0xE0, 1},
        {COLOUR, 0xE00, 1}, {ALPHA, f0, 2},   {COLOUR, f0 & ~kM2Bit, 2},
    };
    for (u32 pass = 0; pass < 2; pass++)
        if (searchThree(p, three, false, false)) return true;
    return false;
}

// The two-stage search of step B.2: the material's own modes on stage 0, the second
// texture multiplied in on stage 1.
bool searchTwoStage(u32 f0, u32 f1, GStageProgram* p) {
    const u32 alphaMode = f0 & kAlphaMask;
    u32 a1Word;
    if (f1 == 7)
        a1Word = f0 + 0x80000000u;  // TEXTURE as the stage-1 argument
    else if (f1 == 8)
        a1Word = 0xFFFFFFFF;
    else if (alphaMode == 0x60)
        a1Word = 0x60;
    else if (alphaMode == 0x20)
        a1Word = 0xFFFFFFFF;
    else
        a1Word = 0xF0;
    const bool noCurrent = Ghw_Device.m_bNoStage1Current != 0;

    for (u32 pass = 0; pass < 2; pass++) {
        const Step steps[5] = {
            {BLEND, f0, 0},
            {ALPHA, f0, 0},
            {COLOUR, (f0 & 0x2000) ? 0x2000u : pass ? f0 : (f0 & ~kM2Bit), 0},
            {ALPHA, a1Word, 1},
            {COLOUR, pass ? 0xF00u : (0xF00u | (f0 & kM2Bit)), 1},
        };
        p->words[GSP_COUNT] = 2;
        const bool found = search(p, steps, 5, [&](const u32* perms) {
            p->words[GSP_CODE] = codeOf(perms, 5);
            if (f0 & 0x2000) {
                // Stage 2 multiplies by the texture's alpha.
                p->words[GSP_COUNT] = 3;
                const Step third[2] = {{COLOUR, 0x2000, 2}, {ALPHA, 0xFFFFFFFF, 2}};
                return search(p, third, 2, [&](const u32*) { return tryProgram(p); });
            }
            if (f0 & 0x1000) {
                GStage_ColorOps(0x1000, p, 1, 0);
                GMaterial_RunProgram(p);
                return true;
            }
            return tryProgram(p) && !(noCurrent && stage1ReadsCurrent(p, true));
        });
        if (found) return true;
    }
    return false;
}

GStageCacheEntry* addEntry(u32 kind, u32 key0, u32 key1, const GStageProgram& program) {
    GStageCache& c = GStage_Cache;
    if (c.count >= GSTAGE_CACHE_SIZE) return nullptr;
    GStageCacheEntry* e = &c.entries[c.count++];
    e->kind = kind;
    e->key0 = key0;
    e->key1 = key1;
    e->program = program;
    return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Builders

int GStage_BlendOps(u32 flags, GStageProgram* p, u32 n) {
    const u32 mode = flags & kBlendMask;
    const BlendList& list = kBlends[mode];
    if (n >= list.count) return 1;
    p->words[GSP_SRCBLEND] = list.pairs[n].src;
    p->words[GSP_DESTBLEND] = list.pairs[n].dest;
    p->words[GSP_BLEND] = mode != 0 ? 1 : 0;
    return n + 1 >= list.count ? 1 : 0;
}

int GStage_AlphaOps(u32 flags, GStageProgram* p, u32 stage, u32 n) {
    if (stage >= GSTAGE_STAGES) return 1;
    const OpList& list = flags == 0xFFFFFFFF ? kAlphaWholeWord : kAlphaModes[(flags & kAlphaMask) >> 4];
    // A negative word asks for the texture as the argument on every stage.
    const u32 x = (stage == 0 || (flags & 0x80000000u)) ? D3DTA_TEXTURE : D3DTA_CURRENT;
    return writeOps(list, n, flags, x, &p->stage(stage, GSS_ALPHAOP), &p->stage(stage, GSS_ALPHAARG1),
                    &p->stage(stage, GSS_ALPHAARG2));
}

int GStage_ColorOps(u32 flags, GStageProgram* p, u32 stage, u32 n) {
    if (stage >= GSTAGE_STAGES) return 1;
    const u32 x = stage == 0 ? D3DTA_TEXTURE : D3DTA_CURRENT;
    return writeOps(colourList(flags), n, flags, x, &p->stage(stage, GSS_COLOROP), &p->stage(stage, GSS_COLORARG1),
                    &p->stage(stage, GSS_COLORARG2));
}

// ---------------------------------------------------------------------------------------
// Sending a program

HRESULT GStage_ValidateOnDevice(const GStageProgram*, DWORD* passes) {
    IDirect3DDevice8* dev = device();
    if (!dev) return D3DERR_INVALIDCALL;
    return dev->ValidateDevice(passes);
}

void GMaterial_RunProgram(const GStageProgram* p) {
    IDirect3DDevice8* dev = device();
    if (!p || !dev) return;
    if (!p->words[GSP_BLEND]) {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    } else {
        dev->SetRenderState(D3DRS_SRCBLEND, p->words[GSP_SRCBLEND]);
        dev->SetRenderState(D3DRS_DESTBLEND, p->words[GSP_DESTBLEND]);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    }

    const u32 count = p->words[GSP_COUNT];
    GStageProgram& last = GStage_LastSent;
    // A device reset puts the stage states back to their defaults; the full send that the
    // shadow makes once per scene renews stage 0 as well.
    const bool all = Ghw_Device.m_shadow.force != 0;
    auto stage0 = [&](u32 word, D3DTEXTURESTAGESTATETYPE type) {
        if (all || p->stage(0, word) != last.stage(0, word)) dev->SetTextureStageState(0, type, p->stage(0, word));
    };
    auto result = [](const GStageProgram* q, u32 s) -> DWORD { return q->stage(s, GSS_TEMP) ? D3DTA_TEMP : D3DTA_CURRENT; };
    if (count) {
        stage0(GSS_ALPHAOP, D3DTSS_ALPHAOP);
        stage0(GSS_ALPHAARG1, D3DTSS_ALPHAARG1);
        stage0(GSS_ALPHAARG2, D3DTSS_ALPHAARG2);
        stage0(GSS_COLOROP, D3DTSS_COLOROP);
        stage0(GSS_COLORARG1, D3DTSS_COLORARG1);
        stage0(GSS_COLORARG2, D3DTSS_COLORARG2);
        if (all || result(p, 0) != result(&last, 0)) dev->SetTextureStageState(0, D3DTSS_RESULTARG, result(p, 0));
    }

    auto disable = [&](u32 s) {
        dev->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        dev->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    };
    auto send = [&](u32 s, bool withArg0) {
        dev->SetTextureStageState(s, D3DTSS_ALPHAOP, p->stage(s, GSS_ALPHAOP));
        if (withArg0 && p->stage(s, GSS_ALPHAARG0))
            dev->SetTextureStageState(s, D3DTSS_ALPHAARG0, p->stage(s, GSS_ALPHAARG0));
        dev->SetTextureStageState(s, D3DTSS_ALPHAARG1, p->stage(s, GSS_ALPHAARG1));
        dev->SetTextureStageState(s, D3DTSS_ALPHAARG2, p->stage(s, GSS_ALPHAARG2));
        dev->SetTextureStageState(s, D3DTSS_COLOROP, p->stage(s, GSS_COLOROP));
        if (withArg0 && p->stage(s, GSS_COLORARG0))
            dev->SetTextureStageState(s, D3DTSS_COLORARG0, p->stage(s, GSS_COLORARG0));
        dev->SetTextureStageState(s, D3DTSS_COLORARG1, p->stage(s, GSS_COLORARG1));
        dev->SetTextureStageState(s, D3DTSS_COLORARG2, p->stage(s, GSS_COLORARG2));
        dev->SetTextureStageState(s, D3DTSS_RESULTARG, result(p, s));
    };
    if (count < 2)
        disable(1);
    else
        send(1, true);
    if (count < 3)
        disable(2);
    else
        send(2, false);
    if (count > 3)
        send(3, false);
    else
        disable(3);
    last = *p;
}

// ---------------------------------------------------------------------------------------
// The searches

GStageProgram* GStage_BuildSingle(u32 f) {
    GStageProgram* p = &g_singleWork;
    // Words the modes without permutations leave alone must not come from the last build.
    clear(p);
    p->words[GSP_COUNT] = 1;

    if (const ForcedPermutation* row = findForced(f & ~kM2Bit, false)) {
        Ghw_Log("Forced Permutation Match S\n");
        GStage_BlendOps(f, p, (row->code >> 8) & 15);
        GStage_AlphaOps(f, p, 0, (row->code >> 4) & 15);
        GStage_ColorOps(f & ~kM2Bit, p, 0, row->code & 15);
        p->words[GSP_CODE] = row->code;
        GMaterial_RunProgram(p);
        return p;
    }

    for (u32 pass = 0; pass < 2; pass++) {
        // Pass 0 tries MODULATE2X where the modes use it, pass 1 plain MODULATE.
        const Step steps[3] = {{BLEND, f, 0}, {ALPHA, f, 0}, {COLOUR, pass ? (f & ~kM2Bit) : f, 0}};
        if (search(p, steps, 3, [&](const u32* perms) {
                p->words[GSP_CODE] = (pass << 31) | codeOf(perms, 3);
                return tryProgram(p);
            }))
            return p;
    }

    GStage_AlphaOps(f, p, 0, 0);
    GStage_BlendOps(f, p, 0);
    GStage_ColorOps(f, p, 0, 0);
    p->words[GSP_CODE] = 0;
    GMaterial_RunProgram(p);
    return p;
}

GStageProgram* GStage_BuildDouble(u32 f0, u32 f1) {
    GStageProgram* p = &g_doubleWork;
    clear(p);
    GDevice& d = Ghw_Device;

    if (f1 == 6) {
        if (searchSubtract(f0, p)) return p;
        clear(p);
        p->words[GSP_COUNT] = 1;
        GStage_AlphaOps(f0, p, 0, 0);
        GStage_BlendOps(f0, p, 0);
        GStage_ColorOps(f0, p, 0, 0);
        p->words[GSP_CODE] = 0;
        GMaterial_RunProgram(p);
        return p;
    }

    if (const ForcedPermutation* row = findForced(f0 & 0x3FFF, true)) {
        const u32 code = row->code;
        if (!row->threeStage) {
            Ghw_Log("Forced Permutation Match DS\n");
            p->words[GSP_COUNT] = 2;
            GStage_BlendOps(f0, p, (code >> 16) & 15);
            GStage_AlphaOps(f0, p, 0, (code >> 12) & 15);
            GStage_ColorOps(f0 & ~kM2Bit, p, 0, (code >> 8) & 15);
            GStage_AlphaOps((f0 & kAlphaMask) == 0x20 ? 0xFFFFFFFF : 0xF0, p, 1, (code >> 4) & 15);
            GStage_ColorOps(0xF00, p, 1, code & 15);
        } else {
            Ghw_Log("Forced Permutation Match DC\n");
            p->words[GSP_COUNT] = 3;
            GStage_BlendOps(f0, p, (code >> 24) & 15);
            GStage_AlphaOps(0x30, p, 0, (code >> 20) & 15);
            GStage_ColorOps(0x400, p, 0, (code >> 16) & 15);
            GStage_AlphaOps(0xF0, p, 1, (code >> 12) & 15);
            GStage_ColorOps(0xF00, p, 1, (code >> 8) & 15);
            GStage_AlphaOps(f0, p, 2, (code >> 4) & 15);
            GStage_ColorOps(f0 & ~kM2Bit, p, 2, code & 15);
        }
        p->words[GSP_CODE] = code;
        GMaterial_RunProgram(p);
        return p;
    }

    u32 c2Word = f0 & ~kM2Bit;
    if (!d.m_bNoTwoStageSearch) {
        if (searchTwoStage(f0, f1, p)) return p;
        c2Word = f0;
    }
    const Step three[7] = {
        {BLEND, f0, 0}, {ALPHA, 0x30, 0}, {COLOUR, (f0 & 0x2000) ? 0x80000001u : 0x400u, 0},
        {ALPHA, 0xF0, 1}, {COLOUR, 0xF00, 1}, {ALPHA, f0, 2}, {COLOUR, c2Word, 2},
    };
    for (u32 pass = 0; pass < 2; pass++)
        if (searchThree(p, three, true, d.m_bNoStage1Current != 0)) return p;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The cache

void GStage_ClearCache() { GStage_Cache.count = 0; }

GStageCacheEntry* GStage_FindSingle(u32 flags) {
    const u32 key = flags & 0x3FFF;
    GStageCache& c = GStage_Cache;
    for (u32 i = 0; i < c.count; i++) {
        GStageCacheEntry& e = c.entries[i];
        if (e.kind == GSTAGE_SINGLE && e.key0 == key) {
            GMaterial_RunProgram(&e.program);
            return &e;
        }
    }
    if (c.count >= GSTAGE_CACHE_SIZE) return nullptr;
    return addEntry(GSTAGE_SINGLE, key, 0, *GStage_BuildSingle(key | kM2Bit));
}

GStageCacheEntry* GStage_FindDouble(u32 flags0, u32 flags1) {
    const u32 key = flags0 & 0x3FFF;
    GStageCache& c = GStage_Cache;
    // Every program of a two-word description is found again, its one-stage fallback too.
    for (u32 i = 0; i < c.count; i++) {
        GStageCacheEntry& e = c.entries[i];
        if (e.kind == GSTAGE_DOUBLE && e.key0 == key && e.key1 == flags1) {
            GMaterial_RunProgram(&e.program);
            return &e;
        }
    }
    if (c.count >= GSTAGE_CACHE_SIZE) return nullptr;
    const GStageProgram* built = GStage_BuildDouble(key | kM2Bit, flags1);
    if (!built) return nullptr;
    return addEntry(GSTAGE_DOUBLE, key, flags1, *built);
}

GStageCacheEntry* GStage_FindExplicit(const GStageProgram* program, u32) {
    if (!program) return nullptr;
    GStageCache& c = GStage_Cache;
    for (u32 i = 0; i < c.count; i++) {
        GStageCacheEntry& e = c.entries[i];
        if (e.kind == GSTAGE_EXPLICIT && std::memcmp(&e.program, program, sizeof *program) == 0) {
            GMaterial_RunProgram(&e.program);
            return &e;
        }
    }
    GStageCacheEntry* e = addEntry(GSTAGE_EXPLICIT, GSTAGE_EXPLICIT_KEY, 0, *program);
    if (e) GMaterial_RunProgram(&e->program);
    return e;
}
