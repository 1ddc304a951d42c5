// Vertex lighting against the documented lighting equations: directional, point and spot
// lights with attenuation and range, the material and colour sources, specular with a
// local or distant viewer, normalisation, and vertex blending with one weight.
//
// Lighting is per vertex. Where it differs from vertex to vertex, flat-shaded triangles
// show the colour of their first vertex over all their pixels.
#include <cmath>
#include <vector>

#include "d3d8_ffp_fixture.h"

namespace {

struct Vec {
    double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The vector must not have zero length, as the division would yield no usable direction.
Vec unit(Vec a) { return a * (1.0 / std::sqrt(dot(a, a))); }

// The field order is the one Direct3D fixes for kLitFvf: position, normal, diffuse, specular. The
// struct goes to the device as raw memory, so the two must change together.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse, specular;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

D3DCOLORVALUE cv(float r, float g, float b, float a = 0) { return {r, g, b, a}; }
Rgba rgbaOf(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }

// The material colours after the colour sources.
struct Material {
    Rgba diffuse, ambient, specular, emissive;
    double power;
};

// Everything in camera space (the view is the identity in these tests).
struct Lit {
    // Kept apart because the device adds the specular colour only after the texture stages, and
    // only with SPECULARENABLE.
    Rgba diffuse, specular;
};

// The reference the device is measured against. Each light adds its ambient, diffuse and specular
// share, scaled by attenuation; the material is applied once to the sums at the end. The normal is
// used at the length given, which the tests of scaled and blended normals rely on. localViewer
// matters only when specular is set.
Lit lightVertex(Vec p, Vec n, const Material& m, const std::vector<D3DLIGHT8>& lights, Rgba ambient, bool localViewer,
                bool specular) {
    Rgba amb = ambient, diff{0, 0, 0, 0}, specSum{0, 0, 0, 0};
    for (const D3DLIGHT8& l : lights) {
        Vec L;
        double att = 1;
        if (l.Type == D3DLIGHT_DIRECTIONAL) {
            // Direction is the way the light travels, while L points back to the light: {3, 0, 4}
            // becomes (-0.6, 0, -0.8).
            L = unit(Vec{l.Direction.x, l.Direction.y, l.Direction.z}) * -1;
        } else {
            Vec d = Vec{l.Position.x, l.Position.y, l.Position.z} - p;
            double dist = std::sqrt(dot(d, d));
            L = d * (1 / dist);
            // Past the range the light gives nothing at all, ambient included. For the vertex {0,
            // 2, 6} and the light at {1, 3, 2}, the distance is about 4.24 and the attenuation 1 /
            // (0.6 + 0.42 + 0.36), about 0.72. The vertex must not sit on the light, as the
            // distance is divided by.
            att = dist > l.Range ? 0 : 1 / (l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist);
            if (l.Type == D3DLIGHT_SPOT) {
                // The cosine of the angle between the spot's axis and the line from the light to
                // the vertex.
                double rho = dot(unit(Vec{l.Direction.x, l.Direction.y, l.Direction.z}), L * -1);
                double ct = std::cos(l.Theta / 2), cp = std::cos(l.Phi / 2);
                // Cosines fall as angles grow, so a rho above ct lies inside the inner cone and
                // one at or below cp outside the outer. The test's penumbra vertex {0, 2, 9} has
                // rho of about 0.93 between 0.76 and 0.97, and with a falloff of 2 keeps about
                // 0.65 of the light.
                att *= rho > ct ? 1 : rho <= cp ? 0 : std::pow((rho - cp) / (ct - cp), l.Falloff);
            }
        }
        // A surface turned away gets no diffuse light, but the ambient share in the next line does
        // not depend on nl and is still added.
        double nl = std::max(dot(n, L), 0.0);
        amb = {amb.r + l.Ambient.r * att, amb.g + l.Ambient.g * att, amb.b + l.Ambient.b * att, 0};
        diff = {diff.r + l.Diffuse.r * nl * att, diff.g + l.Diffuse.g * nl * att, diff.b + l.Diffuse.b * nl * att, 0};
        if (specular) {
            // The direction to the viewer: toward the eye, or straight back along -z.
            Vec v = localViewer ? unit(p * -1) : Vec{0, 0, -1};
            // The halfway vector between light and viewer; the highlight is strongest where the
            // normal points along it.
            Vec h = unit(L + v);
            double s = std::pow(std::max(dot(n, h), 0.0), m.power) * att;
            specSum = {specSum.r + l.Specular.r * s, specSum.g + l.Specular.g * s, specSum.b + l.Specular.b * s, 0};
        }
    }
    Lit out;
    // The sums saturate only here, after all lights are in, so several lights may together exceed
    // 1 before the material scales them down. Alpha is that of the diffuse material; no light
    // affects it.
    out.diffuse = clamp01({m.emissive.r + m.ambient.r * amb.r + m.diffuse.r * diff.r,
                           m.emissive.g + m.ambient.g * amb.g + m.diffuse.g * diff.g,
                           m.emissive.b + m.ambient.b * amb.b + m.diffuse.b * diff.b, m.diffuse.a});
    out.specular = clamp01({m.specular.r * specSum.r, m.specular.g * specSum.g, m.specular.b * specSum.b, m.specular.a});
    return out;
}

D3DLIGHT8 directional(Vec dir, D3DCOLORVALUE diffuse, D3DCOLORVALUE ambient = {}, D3DCOLORVALUE specular = {}) {
    D3DLIGHT8 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Direction = {float(dir.x), float(dir.y), float(dir.z)};
    l.Diffuse = diffuse;
    l.Ambient = ambient;
    l.Specular = specular;
    // A directional light does not fade: lightVertex reads neither the range nor the attenuation
    // for this type.
    l.Range = 100000.0f;
    l.Attenuation0 = 1;
    return l;
}

D3DLIGHT8 point(Vec pos, D3DCOLORVALUE diffuse, float range, float a0, float a1, float a2) {
    D3DLIGHT8 l{};
    l.Type = D3DLIGHT_POINT;
    l.Position = {float(pos.x), float(pos.y), float(pos.z)};
    l.Diffuse = diffuse;
    // A fixed ambient part makes the attenuation and range visible in the ambient term as well,
    // whatever the normal.
    l.Ambient = cv(0.05f, 0.1f, 0.15f);
    l.Range = range;
    l.Attenuation0 = a0;
    l.Attenuation1 = a1;
    l.Attenuation2 = a2;
    return l;
}

}  // namespace

// Each test sets lights with setLights, draws with quad or vertexAt, and compares the pixel with
// lightVertex given the same lights and material(). quad suits lighting that is equal at all
// corners; vertexAt isolates one vertex when position matters. The world and view matrices are
// expected to be the identity unless a test sets them.
class FfpLight : public FfpTest {
protected:
    void SetUp() override {
        FfpTest::SetUp();
        // A field of view of 90 degrees: at camera depth z the target spans -z to z, so a quad of
        // half size 5 at depth 5 covers it exactly.
        D3DMATRIX proj = perspective(1.5707964f, 1.0f, 1.0f, 100.0f);
        ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
        // vertexAt and the blending tests move corners about, so the winding must not decide
        // whether anything is drawn.
        state(D3DRS_CULLMODE, D3DCULL_NONE);
        mat.Diffuse = cv(0.8f, 0.6f, 0.4f, 0.7f);
        mat.Ambient = cv(0.2f, 0.3f, 0.1f, 0.5f);
        mat.Specular = cv(0.9f, 0.8f, 0.7f, 0.6f);
        mat.Emissive = cv(0.05f, 0.1f, 0.0f, 0.3f);
        mat.Power = 12;
        ASSERT_EQ(dev->SetMaterial(&mat), D3D_OK);
        state(D3DRS_AMBIENT, kAmbient);
        // By default Direct3D takes the diffuse and specular material from the vertex colours, so
        // the grey in the test vertices would replace mat.
        for (D3DRENDERSTATETYPE s : {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
                                     D3DRS_SPECULARMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE})
            state(s, D3DMCS_MATERIAL);
    }
    // Matches the device only while mat is what SetMaterial last received.
    Material material() const {
        return {rgbaOf(mat.Diffuse), rgbaOf(mat.Ambient), rgbaOf(mat.Specular), rgbaOf(mat.Emissive), mat.Power};
    }
    void setLights(const std::vector<D3DLIGHT8>& lights) {
        // Lights stay enabled from one case to the next, so the old set is switched off first. Ten
        // slots cover the nine lights of the largest test here.
        for (DWORD i = 0; i < 10; i++) dev->LightEnable(i, FALSE);
        for (DWORD i = 0; i < lights.size(); i++) {
            ASSERT_EQ(dev->SetLight(i, &lights[i]), D3D_OK);
            ASSERT_EQ(dev->LightEnable(i, TRUE), D3D_OK);
        }
    }
    // A camera-facing quad at depth 5 over the whole target, every normal n.
    D3DCOLOR quad(Vec n, D3DCOLOR diffuse = 0xFF808080, D3DCOLOR specular = 0, DWORD fvf = kLitFvf) {
        const float z = 5, h = 5;
        LitVertex v[4] = {{-h, h, z, float(n.x), float(n.y), float(n.z), diffuse, specular},
                          {h, h, z, float(n.x), float(n.y), float(n.z), diffuse, specular},
                          {-h, -h, z, float(n.x), float(n.y), float(n.z), diffuse, specular},
                          {h, -h, z, float(n.x), float(n.y), float(n.z), diffuse, specular}};
        begin();
        EXPECT_EQ(dev->SetVertexShader(fvf), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        end();
        // With equal normals and a directional light without a local highlight, all corners get
        // one colour, so the centre shows it without interpolation error.
        return pixel(kSize / 2, kSize / 2);
    }
    // One flat-shaded triangle whose first vertex p (above the view axis) is the one lit;
    // the other two lie far below, so the triangle covers the middle of the target.
    D3DCOLOR vertexAt(Vec p, Vec n) {
        // Flat shading takes the colour of the first vertex, which is p. The state goes back to
        // Gouraud below so that later quads interpolate again.
        state(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        // The far corners project to about 100 times the target's half width, so the edges leave p
        // at nearly 45 degrees. To reach the centre pixel, p needs a y clearly larger than its x
        // in either direction: {-3, 4, 7} covers the middle row from about -0.99 to 0.14.
        LitVertex v[3] = {{float(p.x), float(p.y), float(p.z), float(n.x), float(n.y), float(n.z), 0xFF808080, 0},
                          {-1000, -1000, 10, 0, 0, -1, 0xFF808080, 0},
                          {1000, -1000, 10, 0, 0, -1, 0xFF808080, 0}};
        begin();
        EXPECT_EQ(dev->SetVertexShader(kLitFvf), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), D3D_OK);
        end();
        state(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        return pixel(kSize / 2, kSize / 2);
    }

    static constexpr D3DCOLOR kAmbient = 0x00203040;
    D3DMATERIAL8 mat{};
};

TEST_F(FfpLight, DirectionalLightsWithTheMaterial) {
    // Faces the camera, which looks along +z. The head-on light gives nl = 1, the one along {3, 0,
    // 4} gives 0.8, and the one from behind gives -0.8, cut to 0.
    const Vec n{0, 0, -1};
    struct Case {
        const char* what;
        std::vector<D3DLIGHT8> lights;
    } cases[] = {
        {"no light: emissive and global ambient", {}},
        {"head-on", {directional({0, 0, 1}, cv(0.9f, 0.7f, 0.5f), cv(0.1f, 0.2f, 0.3f))}},
        {"at an angle, unnormalised direction", {directional({3, 0, 4}, cv(0.9f, 0.7f, 0.5f))}},
        {"from behind lights nothing but ambient", {directional({0, 0.6, -0.8}, cv(1, 1, 1), cv(0.2f, 0.1f, 0))}},
        {"two lights add", {directional({0, 0, 1}, cv(0.3f, 0.2f, 0.1f)), directional({0, 0.6, 0.8}, cv(0.2f, 0.4f, 0.3f))}},
    };
    for (const Case& c : cases) {
        setLights(c.lights);
        // The position has no influence here: the lights are directional and no highlight is
        // computed. With no light, red is 0.05 + 0.2 x 32/255, about 0.075.
        Lit want = lightVertex({0, 0, 5}, n, material(), c.lights, rgba(kAmbient), true, false);
        D3DCOLOR got = quad(n);
        EXPECT_TRUE(colourMatches(got, want.diffuse)) << c.what << ": " << hex(got) << ", want " << str(want.diffuse);
    }
    // Lighting off: the vertex colour as it is.
    state(D3DRS_LIGHTING, FALSE);
    // Compared exactly, alpha included, since the colour should pass through without arithmetic.
    EXPECT_EQ(quad(n, 0x9A345678), 0x9A345678u);
}

TEST_F(FfpLight, MaterialAndColourSources) {
    const Vec n{0, 0.6, 0.8};  // the light comes from below and behind the viewer
    // The direction back to this light equals n, so nl is 1 and the diffuse source shows at full
    // strength.
    const D3DLIGHT8 l = directional({0, -0.6, -0.8}, cv(0.7f, 0.5f, 0.9f), cv(0.3f, 0.3f, 0.2f));
    setLights({l});
    // The two vertex colours and the material differ in every channel. Alpha follows the diffuse
    // source alone, so it tells which one the device took.
    const D3DCOLOR vd = 0xC0A06040, vs = 0x60204080;
    struct Case {
        DWORD diffuse, ambient, emissive;
        bool colourVertex, vertexHasSpecular;
    } cases[] = {
        {D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_MATERIAL, true, true},
        {D3DMCS_MATERIAL, D3DMCS_COLOR2, D3DMCS_MATERIAL, true, true},
        {D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_COLOR1, true, true},
        {D3DMCS_COLOR2, D3DMCS_COLOR1, D3DMCS_COLOR2, true, true},
        {D3DMCS_COLOR1, D3DMCS_COLOR1, D3DMCS_COLOR1, false, true},   // COLORVERTEX off: the material
        {D3DMCS_COLOR2, D3DMCS_COLOR2, D3DMCS_MATERIAL, true, false},  // no specular in the vertex: the material
    };
    for (const Case& c : cases) {
        state(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuse);
        state(D3DRS_AMBIENTMATERIALSOURCE, c.ambient);
        state(D3DRS_EMISSIVEMATERIALSOURCE, c.emissive);
        state(D3DRS_COLORVERTEX, c.colourVertex);
        Material m = material();
        // The rule expected of the device: a vertex colour replaces the material's own only if
        // COLORVERTEX is on and the vertex carries that colour.
        auto pick = [&](DWORD src, Rgba own) {
            if (!c.colourVertex) return own;
            if (src == D3DMCS_COLOR1) return rgba(vd);
            if (src == D3DMCS_COLOR2 && c.vertexHasSpecular) return rgba(vs);
            return own;
        };
        m.diffuse = pick(c.diffuse, m.diffuse);
        m.ambient = pick(c.ambient, m.ambient);
        m.emissive = pick(c.emissive, m.emissive);
        Lit want = lightVertex({0, 0, 5}, n, m, {l}, rgba(kAmbient), true, false);
        // quad still passes the size of the whole LitVertex as the stride, so clearing the flag is
        // enough to hide the field.
        DWORD fvf = c.vertexHasSpecular ? kLitFvf : (kLitFvf & ~DWORD(D3DFVF_SPECULAR));
        // Without a specular colour the vertex is 4 bytes shorter; the last field goes unread.
        D3DCOLOR got = quad(n, vd, vs, fvf);
        EXPECT_TRUE(colourMatches(got, want.diffuse))
            << c.diffuse << c.ambient << c.emissive << c.colourVertex << ": " << hex(got) << ", want " << str(want.diffuse);
    }
}

TEST_F(FfpLight, SpecularWithADistantOrALocalViewer) {
    const D3DLIGHT8 l = directional({0.3, -0.2, 1}, cv(0.2f, 0.2f, 0.2f), {}, cv(0.8f, 0.9f, 0.6f));
    setLights({l});
    state(D3DRS_SPECULARENABLE, TRUE);
    const Vec n = unit({0.1, -0.05, -1});
    // SetUp leaves the stages at their defaults, and the highlight is added after them; both parts
    // are already saturated, and the sum saturates again. The alpha stays the diffuse one.
    auto add = [](const Lit& l) {
        return clamp01({l.diffuse.r + l.specular.r, l.diffuse.g + l.specular.g, l.diffuse.b + l.specular.b, l.diffuse.a});
    };
    for (bool local : {false, true}) {
        state(D3DRS_LOCALVIEWER, local);
        // For the distant viewer the highlight of a directional light is the same at all three
        // points; for the local one the view direction changes with p, which is why single
        // vertices are lit.
        for (Vec p : {Vec{0, 2, 6}, Vec{-3, 4, 7}, Vec{2, 3, 4}}) {
            Lit want = lightVertex(p, n, material(), {l}, rgba(kAmbient), local, true);
            D3DCOLOR got = vertexAt(p, n);
            EXPECT_TRUE(colourMatches(got, add(want))) << local << " " << p.x << "," << p.y << "," << p.z << ": " << hex(got)
                                                       << ", want " << str(add(want));
        }
    }
    // Without SPECULARENABLE no highlight is computed or added.
    state(D3DRS_SPECULARENABLE, FALSE);
    Lit plain = lightVertex({0, 2, 6}, n, material(), {l}, rgba(kAmbient), true, false);
    EXPECT_TRUE(colourMatches(vertexAt({0, 2, 6}, n), plain.diffuse));
}

TEST_F(FfpLight, PointAndSpotLightsAttenuateAndEndAtTheirRange) {
    const Vec n = unit({0, -0.3, -1});
    // point fills in position, range and attenuation; the type and the cone are then set on top.
    D3DLIGHT8 spot = point({0, 6, 2}, cv(0.9f, 0.8f, 0.7f), 50, 0.5f, 0.05f, 0.01f);
    spot.Type = D3DLIGHT_SPOT;
    spot.Direction = {0, -1.0f, 0.8f};
    // Theta and Phi are whole cone angles in radians, so the inner cone ends 0.25 from the axis
    // and the outer 0.7.
    spot.Theta = 0.5f;
    spot.Phi = 1.4f;
    spot.Falloff = 2.0f;
    // The farther vertex {-2, 5, 12} is about 10.6 from the light: inside a range of 20 it gets an
    // attenuation of about 0.25, and with a range of 6 only emissive and global ambient remain. A
    // constant attenuation of 2 halves the light at any distance.
    struct Case {
        const char* what;
        D3DLIGHT8 light;
        Vec p;
    } cases[] = {
        {"point, near", point({1, 3, 2}, cv(0.9f, 0.8f, 0.7f), 20, 0.6f, 0.1f, 0.02f), {0, 2, 6}},
        {"point, farther", point({1, 3, 2}, cv(0.9f, 0.8f, 0.7f), 20, 0.6f, 0.1f, 0.02f), {-2, 5, 12}},
        {"point, beyond the range", point({1, 3, 2}, cv(0.9f, 0.8f, 0.7f), 6, 0.6f, 0.1f, 0.02f), {-2, 5, 12}},
        {"point, constant attenuation only", point({0, 0, 0}, cv(0.5f, 0.6f, 0.7f), 100, 2, 0, 0), {1, 3, 5}},
        {"spot, inside the cone", spot, {0, 2, 4.8}},
        {"spot, in the penumbra", spot, {0, 2, 9}},
        {"spot, outside the cone", spot, {3, 5, 3}},
    };
    for (const Case& c : cases) {
        setLights({c.light});
        Lit want = lightVertex(c.p, n, material(), {c.light}, rgba(kAmbient), true, false);
        D3DCOLOR got = vertexAt(c.p, n);
        EXPECT_TRUE(colourMatches(got, want.diffuse)) << c.what << ": " << hex(got) << ", want " << str(want.diffuse);
    }
}

TEST_F(FfpLight, EightLightsAtOnceTheLowestNumbered) {
    std::vector<D3DLIGHT8> lights;
    for (int i = 0; i < 9; i++) lights.push_back(directional({0, 0, 1}, cv(0.05f, 0.06f, 0.07f)));
    setLights(lights);
    // Nine lights are enabled but eight are expected. A ninth would add 0.8 x 0.05 = 0.04 to red,
    // about ten levels, far beyond the slack.
    lights.pop_back();
    Lit want = lightVertex({0, 0, 5}, {0, 0, -1}, material(), lights, rgba(kAmbient), true, false);
    EXPECT_TRUE(colourMatches(quad({0, 0, -1}), want.diffuse)) << hex(quad({0, 0, -1}));
}

TEST_F(FfpLight, NormalsFollowTheWorldMatrixAndAreNormalisedOnRequest) {
    // nl is 0.6 for the unit normal and 1.2 for the doubled one. The light is dim enough that
    // neither result saturates, so the two cases stay distinct.
    const D3DLIGHT8 l = directional({0, -0.8, 0.6}, cv(0.5f, 0.45f, 0.4f));
    setLights({l});
    // Half size: the normals' inverse transpose doubles them.
    D3DMATRIX world = identityMatrix();
    world._11 = world._22 = world._33 = 0.5f;
    // Scaling happens before the move: a depth of 5 becomes 5 x 0.5 + 2.5 = 5.
    world._43 = 2.5f;
    ASSERT_EQ(dev->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    const Vec n{0, 0, -1};
    for (bool normalise : {false, true}) {
        state(D3DRS_NORMALIZENORMALS, normalise);
        // lightVertex does not normalise, so a normal of twice the length stands for the scaled
        // one.
        Lit want = lightVertex({0, 0, 5}, normalise ? n : n * 2, material(), {l}, rgba(kAmbient), true, false);
        const float z = 5, h = 10;  // at half size: depth 5 after the move, covering the target
        LitVertex v[4] = {{-h, h, z, 0, 0, -1, 0, 0}, {h, h, z, 0, 0, -1, 0, 0}, {-h, -h, z, 0, 0, -1, 0, 0}, {h, -h, z, 0, 0, -1, 0, 0}};
        begin();
        ASSERT_EQ(dev->SetVertexShader(kLitFvf), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        end();
        EXPECT_TRUE(colourMatches(pixel(8, 8), want.diffuse)) << normalise << ": " << hex(pixel(8, 8)) << ", want " << str(want.diffuse);
    }
    // Without a normal in the vertex only the ambient and emissive parts remain.
    D3DMATRIX id = identityMatrix();
    ASSERT_EQ(dev->SetTransform(D3DTS_WORLD, &id), D3D_OK);
    // A zero normal makes nl zero, which removes the diffuse term; this light has no ambient part
    // of its own.
    Lit want = lightVertex({0, 0, 5}, {0, 0, 0}, material(), {l}, rgba(kAmbient), true, false);
    XyzVertex v[4] = {{-5, 5, 5, 0}, {5, 5, 5, 0}, {-5, -5, 5, 0}, {5, -5, 5, 0}};
    begin();
    ASSERT_EQ(dev->SetVertexShader(kXyzFvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
    end();
    EXPECT_TRUE(colourMatches(pixel(8, 8), want.diffuse)) << hex(pixel(8, 8));
}

TEST_F(FfpLight, VertexBlendingWithOneWeightAndMore) {
    // The weight comes directly after the position, as D3DFVF_XYZB1 lays it out.
    struct BlendVertex {
        float x, y, z, weight;
        float nx, ny, nz;
        D3DCOLOR diffuse;
    };
    constexpr DWORD fvf = D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
    state(D3DRS_LIGHTING, FALSE);
    auto draw = [&](float x0, float x1, float y0, float y1, float weight, Vec n) {
        BlendVertex v[4] = {{x0, y1, 5, weight, float(n.x), float(n.y), float(n.z), 0xFFFFFFFF},
                            {x1, y1, 5, weight, float(n.x), float(n.y), float(n.z), 0xFFFFFFFF},
                            {x0, y0, 5, weight, float(n.x), float(n.y), float(n.z), 0xFFFFFFFF},
                            {x1, y0, 5, weight, float(n.x), float(n.y), float(n.z), 0xFFFFFFFF}};
        begin();
        ASSERT_EQ(dev->SetVertexShader(fvf), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        end();
    };
    // Positions: world 0 moves one unit right, world 1 seven units left. The weight is that
    // of world 0; world 1 takes the rest.
    D3DMATRIX w0 = identityMatrix(), w1 = identityMatrix();
    w0._41 = 1.0f;
    w1._41 = -7.0f;
    ASSERT_EQ(dev->SetTransform(D3DTS_WORLDMATRIX(0), &w0), D3D_OK);
    ASSERT_EQ(dev->SetTransform(D3DTS_WORLDMATRIX(1), &w1), D3D_OK);
    // At depth 5 one unit is 1.6 pixels. With weight 0.75, x moves by 0.75 - 1.75 = -1 and covers
    // -5 to 0, columns 0 to 8. With 0.25 it covers -9 to -4, leaving 1.6 pixels on the target, so
    // two columns. World 0 alone gives -3 to 2, from 3.2 to 11.2 pixels, so columns 4 up to 12.
    struct Case {
        DWORD blend;
        float weight;
        LONG left, right;  // target columns covered by x from -4 to 1 (5 units: 8 pixels)
    } cases[] = {
        {D3DVBF_1WEIGHTS, 0.75f, 0, 8},   // x - 1
        {D3DVBF_1WEIGHTS, 0.25f, 0, 2},   // x - 5
        {D3DVBF_DISABLE, 0.75f, 4, 12},   // world 0 alone: x + 1
        {D3DVBF_0WEIGHTS, 0.75f, 4, 12},  // one matrix with the whole weight
    };
    for (const Case& c : cases) {
        state(D3DRS_VERTEXBLEND, c.blend);
        draw(-4, 1, -5, 5, c.weight, {0, 0, -1});
        RECT r = coverage(0xFF000000);
        EXPECT_EQ(r.left, c.left) << c.blend << " " << c.weight;
        EXPECT_EQ(r.right, c.right) << c.blend << " " << c.weight;
    }
    // Normals blend the same way, without being normalised: world 1 turns a quarter turn
    // about the view axis.
    state(D3DRS_LIGHTING, TRUE);
    w0 = identityMatrix();
    // For row vectors this maps (x, y) to (-y, x), so the normal (0, 0.6, -0.8) becomes (-0.6, 0,
    // -0.8). Half of each gives the (-0.3, 0.3, -0.8) expected below.
    w1 = D3DMATRIX{};
    w1._12 = 1.0f;
    w1._21 = -1.0f;
    w1._33 = w1._44 = 1.0f;
    ASSERT_EQ(dev->SetTransform(D3DTS_WORLDMATRIX(0), &w0), D3D_OK);
    ASSERT_EQ(dev->SetTransform(D3DTS_WORLDMATRIX(1), &w1), D3D_OK);
    const D3DLIGHT8 l = directional({0.5, -0.3, 0.8}, cv(0.8f, 0.7f, 0.6f));
    setLights({l});
    state(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    // Positions blend too: the corners land in the middle of the target's edges. The quad becomes
    // a diamond that still covers the centre pixel.
    draw(-5, 5, -5, 5, 0.5f, {0, 0.6, -0.8});
    Lit want = lightVertex({0, 0, 5}, {-0.3, 0.3, -0.8}, material(), {l}, rgba(kAmbient), true, false);
    EXPECT_TRUE(colourMatches(pixel(8, 8), want.diffuse)) << hex(pixel(8, 8)) << ", want " << str(want.diffuse);
    state(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    // With blending off, world 0 alone applies. It is the identity, so the normal arrives
    // unchanged and the stored weight has no effect.
    draw(-5, 5, -5, 5, 0.5f, {0, 0.6, -0.8});
    want = lightVertex({0, 0, 5}, {0, 0.6, -0.8}, material(), {l}, rgba(kAmbient), true, false);
    EXPECT_TRUE(colourMatches(pixel(8, 8), want.diffuse)) << hex(pixel(8, 8)) << ", want " << str(want.diffuse);

    // Three weights and four matrices, moving by 1, -7, 2 and 6 units: weights 0.5, 0.25 and
    // 0.125 leave 0.125 for the fourth, so x moves by 0.5 - 1.75 + 0.25 + 0.75 = -0.25.
    struct Blend3Vertex {
        // Three weights are stored; a fourth matrix takes what they leave of 1.
        float x, y, z, w[3];
        D3DCOLOR diffuse;
    };
    state(D3DRS_LIGHTING, FALSE);
    const float moves[4] = {1, -7, 2, 6};
    for (DWORD i = 0; i < 4; i++) {
        D3DMATRIX w = identityMatrix();
        w._41 = moves[i];
        ASSERT_EQ(dev->SetTransform(D3DTS_WORLDMATRIX(i), &w), D3D_OK);
    }
    state(D3DRS_VERTEXBLEND, D3DVBF_3WEIGHTS);
    // x from -4.75 to 0.25 before: from -5 to 0 after, the left half.
    auto quad3 = [&](float x0, float x1) {
        // The weights and the vertex format stay the same for both draws; only the VERTEXBLEND
        // state decides how many are used. With two weights, the stored 0.125 is not read.
        Blend3Vertex v[4] = {{x0, 5, 5, {0.5f, 0.25f, 0.125f}, 0xFFFFFFFF}, {x1, 5, 5, {0.5f, 0.25f, 0.125f}, 0xFFFFFFFF},
                             {x0, -5, 5, {0.5f, 0.25f, 0.125f}, 0xFFFFFFFF}, {x1, -5, 5, {0.5f, 0.25f, 0.125f}, 0xFFFFFFFF}};
        begin();
        ASSERT_EQ(dev->SetVertexShader(D3DFVF_XYZB3 | D3DFVF_DIFFUSE), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        end();
    };
    quad3(-4.75f, 0.25f);
    RECT r = coverage(0xFF000000);
    EXPECT_EQ(r.left, 0);
    // x = 0 falls on the middle of the target, column 8, where the covered half ends.
    EXPECT_EQ(r.right, LONG(kSize / 2));
    // Two weights of the three: three matrices, the third taking 0.25.
    state(D3DRS_VERTEXBLEND, D3DVBF_2WEIGHTS);
    // moves 0.5 x 1 - 0.25 x 7 + 0.25 x 2 = -0.75: x from -4.25 to 0.75 lands on -5 to 0.
    quad3(-4.25f, 0.75f);
    r = coverage(0xFF000000);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, LONG(kSize / 2));
}
