/*
 * Turns JSON into meshes, textures and materials, and declares the fields of the material and of
 * the scene components that use them. The loaders share one contract: on bad input they put a
 * message in e and return null, so no half-built asset gets out. RegisterRenderAssets hands them
 * to the asset library, and RegisterRenderComponents names the component types. MeshRenderer lays
 * private material copies over the shared ones: drawnMaterial reads through both layers, and
 * material() creates a copy to write to.
 */
#include "platform/render/render.h"

#include <cmath>
#include <set>

#include "platform/core/registry.h"
#include "platform/core/world.h"
#include "platform/render/burst_light.h"

namespace fw {
namespace {
// A missing key is no error and leaves the default in out. A value of the wrong type or outside lo
// to hi, both inclusive, fills e and returns false.
bool ReadInt(const Json& j, const char* key, int def, int lo, int hi, int& out, std::string& e) {
  out = def;
  if (!j.contains(key)) return true;
  // The type test has to come first, because get<int>() throws on a string or an object.
  if (!j[key].is_number_integer() || j[key].get<int>() < lo || j[key].get<int>() > hi) {
    e = std::string("'") + key + "' must be an integer from " + std::to_string(lo) + " to " +
        std::to_string(hi);
    return false;
  }
  out = j[key].get<int>();
  return true;
}

bool ReadPositive(const Json& j, const char* key, float def, float& out, std::string& e) {
  out = def;
  if (!j.contains(key)) return true;
  if (!j[key].is_number() || !(j[key].get<double>() > 0)) {
    e = std::string("'") + key + "' must be a positive number";
    return false;
  }
  out = j[key].get<float>();
  return true;
}

std::shared_ptr<const void> LoadMesh(const std::string& name, const Json& j, FieldReader&,
                                     std::string& e) {
  // The order matters: contains guards the lookup of "shape", and is_string guards the conversion
  // below.
  if (!j.is_object() || !j.contains("shape") || !j["shape"].is_string()) {
    e = "a mesh needs a \"shape\": box, cylinder, cone, sphere or plane";
    return nullptr;
  }
  const std::string shape = j["shape"].get<std::string>();
  Mesh m;
  float r = 0, h = 0, w = 0, d = 0;
  int seg = 0, rings = 0;
  if (shape == "box") {
    Vec3 size(1.0f);
    // The three numbers are written straight into the vector through its first component. Without
    // a "size" the box is 1 on each side.
    if (j.contains("size") && !detail::ReadFloats(j["size"], &size[0], 3, e)) {
      e = "'size': " + e;
      return nullptr;
    }
    m = MakeBox(size);
  } else if (shape == "cylinder" || shape == "cone") {
    // The lower limit of 3 segments matches what the mesh builders assert, so bad data ends in a
    // message here instead of a failed assert there.
    if (!ReadPositive(j, "radius", 0.5f, r, e) || !ReadPositive(j, "height", 1.0f, h, e) ||
        !ReadInt(j, "segments", 24, 3, 512, seg, e))
      return nullptr;
    m = shape == "cylinder" ? MakeCylinder(r, h, seg) : MakeCone(r, h, seg);
  } else if (shape == "sphere") {
    if (!ReadPositive(j, "radius", 0.5f, r, e) || !ReadInt(j, "segments", 24, 3, 512, seg, e) ||
        !ReadInt(j, "rings", 12, 2, 512, rings, e))
      return nullptr;
    // The default 24 segments and 12 rings give 25 * 13 = 325 vertices.
    m = MakeSphere(r, seg, rings);
  } else if (shape == "plane") {
    if (!ReadPositive(j, "width", 1.0f, w, e) || !ReadPositive(j, "depth", 1.0f, d, e))
      return nullptr;
    m = MakePlane(w, d);
  } else {
    e = "unknown shape '" + shape + "'";
    return nullptr;
  }
  // Catches misspelt keys, which would otherwise quietly leave a default in place. The set covers
  // the keys of all shapes together, so "rings" on a box is accepted and ignored.
  for (const auto& [k, v] : j.items()) {
    static const std::set<std::string> known = {"shape",    "size",  "radius", "height",
                                                "segments", "rings", "width",  "depth"};
    if (!known.count(k)) {
      e = "unknown key '" + k + "'";
      return nullptr;
    }
  }
  // Replaces the builder's own name, such as "Box", with the asset's.
  m.name = name;
  // The shared pointer remembers how to destroy a Mesh even after it is converted to a pointer to
  // const void.
  return std::make_shared<Mesh>(std::move(m));
}

// Procedural pictures: a solid colour, a vertical gradient or a soft round spot.
std::shared_ptr<const void> LoadTexture(const std::string& name, const Json& j, FieldReader& reader,
                                        std::string& e) {
  if (!j.is_object()) {
    e = "a texture is an object";
    return nullptr;
  }
  Texture t;
  t.name = name;
  int size = 64;
  // One size serves both sides. The limit of 4096 keeps the pixels to 4096 * 4096 * 4 bytes, which
  // is 64 MiB.
  if (!ReadInt(j, "size", 64, 1, 4096, size, e)) return nullptr;
  t.width = t.height = size;
  // Checked first because value() below throws when the key holds something other than a string.
  if (j.contains("kind") && !j["kind"].is_string()) {
    e = "'kind': expected a string";
    return nullptr;
  }
  const std::string kind = j.value("kind", std::string("solid"));
  // Without "color2" a gradient runs to opaque black.
  Color a, b{0, 0, 0, 1};
  if (j.contains("color") && !FieldTraits<Color>::FromJson(a, j["color"], reader, e)) {
    e = "'color': " + e;
    return nullptr;
  }
  if (j.contains("color2") && !FieldTraits<Color>::FromJson(b, j["color2"], reader, e)) {
    e = "'color2': " + e;
    return nullptr;
  }
  if (kind != "solid" && kind != "gradient" && kind != "spot") {
    e = "unknown texture kind '" + kind + "' (solid, gradient or spot)";
    return nullptr;
  }
  // The cast comes first so that the whole product is worked out in size_t.
  t.pixels.resize(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Color c = a;
      if (kind == "gradient") {
        // Dividing by size - 1 puts exactly 0 on the first row and 1 on the last. A single-row
        // picture would divide by zero, so it uses 0.
        c = Lerp(a, b, size > 1 ? static_cast<float>(y) / static_cast<float>(size - 1) : 0.0f);
      } else if (kind == "spot") {
        // Maps pixel centres to the range -1 to 1, evenly about the middle: with size 4 the
        // columns fall at -0.75, -0.25, 0.25 and 0.75.
        const float dx = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2 - 1;
        const float dy = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2 - 1;
        // The distance exceeds 1 in the corners, where the clamp gives 0. Only alpha fades, by the
        // square: halfway out the falloff is 0.5 and alpha is a quarter of the colour's own.
        const float falloff = Clamp01(1.0f - std::sqrt(dx * dx + dy * dy));
        c.a = a.a * falloff * falloff;
      }
      uint8_t* p = &t.pixels[(static_cast<size_t>(y) * size + x) * 4];
      // The cast truncates, so adding 0.5 rounds to nearest: 0.5 becomes 128, and 1.0 gives 255.5,
      // which still fits as 255.
      p[0] = static_cast<uint8_t>(Clamp01(c.r) * 255.0f + 0.5f);
      p[1] = static_cast<uint8_t>(Clamp01(c.g) * 255.0f + 0.5f);
      p[2] = static_cast<uint8_t>(Clamp01(c.b) * 255.0f + 0.5f);
      p[3] = static_cast<uint8_t>(Clamp01(c.a) * 255.0f + 0.5f);
    }
  }
  return std::make_shared<Texture>(std::move(t));
}

std::shared_ptr<const void> LoadMaterial(const std::string& name, const Json& j,
                                         FieldReader& reader, std::string& e) {
  auto m = std::make_shared<Material>();
  m->name = name;
  FieldList f;
  m->DeclareFields(f);
  // The keys come from Material::DeclareFields, so a field added there needs no change here.
  if (!ReadFields(f, j, reader, e)) return nullptr;
  return m;
}
}  // namespace

void Material::DeclareFields(FieldList& f) {
  // These strings are the keys used in material JSON, so renaming one breaks existing data.
  f.Add("kind", kind);
  f.Add("color", color);
  f.Add("mainTexture", mainTexture);
  f.Add("textureOffset", textureOffset);
  f.Add("textureScale", textureScale);
  f.Add("emission", emission);
}

// ---- MeshRenderer ---------------------------------------------------------------------------

void MeshRenderer::DeclareFields(FieldList& f) {
  Component::DeclareFields(f);
  f.Add("mesh", mesh);
  // Only the shared list is declared; the private copies are not among the fields.
  f.Add("materials", sharedMaterials);
  f.Add("visible", visible);
}

// A private copy wins over the shared material in the same slot. The result is null for an empty
// slot or an index past the end, so callers have to check it.
const Material* MeshRenderer::drawnMaterial(size_t index) const {
  if (index < private_.size() && private_[index]) return private_[index].get();
  return index < sharedMaterials.size() ? sharedMaterials[index].get() : nullptr;
}

// The first call for a slot copies the shared material, or makes a default one if there is none.
// Later edits through the reference affect this renderer alone, and later changes to the shared
// material no longer show here.
Material& MeshRenderer::material(size_t index) {
  // Both lists grow to hold the index, leaving null slots in between: material(2) on an empty
  // renderer makes each three long, with shared slots 0 to 2 null.
  if (sharedMaterials.size() <= index) sharedMaterials.resize(index + 1);
  if (private_.size() <= index) private_.resize(index + 1);
  if (!private_[index]) {
    private_[index] = sharedMaterials[index] ? std::make_shared<Material>(*sharedMaterials[index])
                                             : std::make_shared<Material>();
  }
  return *private_[index];
}

// Only asks, and never creates a copy as material() does.
bool MeshRenderer::hasPrivateMaterial(size_t index) const {
  return index < private_.size() && private_[index] != nullptr;
}

// ---- Light, Sky -----------------------------------------------------------------------------

void Light::DeclareFields(FieldList& f) {
  Component::DeclareFields(f);
  f.Add("kind", kind);
  f.Add("color", color);
  f.Add("intensity", intensity);
  f.Add("range", range);
  f.Add("spotAngle", spotAngle);
}

void Sky::DeclareFields(FieldList& f) {
  Component::DeclareFields(f);
  f.Add("zenith", zenith);
  f.Add("horizon", horizon);
  f.Add("ambient", ambient);
  f.Add("stars", stars);
}

// Each sky found overwrites the one before, so with several the one visited last wins. Null when
// no active object has one.
const Sky* Sky::Current(const World& world) {
  const Sky* last = nullptr;
  world.VisitActive([&](GameObject& o) {
    if (auto* s = o.GetComponent<Sky>()) last = s;
    return true;
  });
  return last;
}

void RegisterRenderComponents() {
  auto& r = ComponentRegistry::Global();
  r.Add<MeshRenderer>("MeshRenderer");
  r.Add<Camera>("Camera");
  r.Add<Light>("Light");
  r.Add<Sky>("Sky");
  r.Add<BurstLight>("BurstLight");
}

void RegisterRenderAssets(AssetLibrary& assets) {
  // The loaders return pointers to const void, so the compiler cannot check that the type named
  // here is the one the loader makes. Keep each pair in step.
  assets.RegisterKind<Mesh>("meshes", LoadMesh);
  assets.RegisterKind<Texture>("textures", LoadTexture);
  assets.RegisterKind<Material>("materials", LoadMaterial);
}

}  // namespace fw
