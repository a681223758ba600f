#pragma once
// Rendering data: lights, meshes with materials, and the sky, as components (the camera is in
// the scene view, platform/core/scene_view.h, included here). Headless runs keep them as plain
// data; BuildRenderFrame (render_frame.h) reads them each frame and a back end draws that.
//
//   auto* r = obj->GetComponent<fw::MeshRenderer>();
//   r->material().color = fw::Color{1, 0, 0, 1};   // a private copy: no other object turns red
//
// Materials are shared between renderers until one asks for its own (material()); reading
// sharedMaterial() never copies.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/assets.h"
#include "platform/core/object.h"
#include "platform/core/scene_view.h"
#include "platform/render/mesh.h"

namespace fw {

// RGBA8 pixels, rows from the top.
struct Texture {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

enum class MaterialKind : int32_t { Lit = 0, Unlit = 1, Additive = 2, Transparent = 3 };

struct Material {
  std::string name;
  MaterialKind kind = MaterialKind::Lit;
  Color color;
  Asset<Texture> mainTexture;
  Vec2 textureOffset{0.0f};
  Vec2 textureScale{1.0f};
  float emission = 0.0f;  // adds the colour unlit, times this

  void DeclareFields(FieldList& f);
};

class MeshRenderer final : public Component {
 public:
  Asset<Mesh> mesh;
  // Material assets, shared with every renderer that names them.
  std::vector<Asset<Material>> sharedMaterials;
  bool visible = true;
  // Drawn over the scene instead of in it: translucent, in `overlayTint` (its alpha the
  // coverage), through whatever stands in front. A placement ghost looks this way.
  bool overlay = false;
  Color overlayTint{1.0f, 1.0f, 1.0f, 0.5f};

  size_t materialCount() const { return sharedMaterials.size(); }
  // What is drawn for slot `index`: the private copy if there is one, else the shared asset.
  const Material* drawnMaterial(size_t index = 0) const;
  // This renderer's own material: a private copy of the shared one is made the first time
  // (a default material if the slot is empty), so a tint never reaches another object.
  Material& material(size_t index = 0);
  bool hasPrivateMaterial(size_t index = 0) const;

  void DeclareFields(FieldList& f) override;

 private:
  std::vector<std::shared_ptr<Material>> private_;
};

enum class LightKind : int32_t { Directional = 0, Spot = 1, Point = 2 };

// On or off with its object; the renderer uses every active light.
class Light final : public Component {
 public:
  LightKind kind = LightKind::Spot;
  Color color;
  float intensity = 1.0f;
  float range = 50.0f;
  float spotAngle = 45.0f;  // full cone, degrees

  void DeclareFields(FieldList& f) override;
};

// The sky and ambient light while its object is active (the last active one wins): the night
// sky with stars, or a day sky the scene switches on.
class Sky : public Component {
 public:
  Color zenith{0.01f, 0.02f, 0.06f, 1.0f};
  Color horizon{0.05f, 0.07f, 0.15f, 1.0f};
  Color ambient{0.08f, 0.09f, 0.14f, 1.0f};
  bool stars = true;

  static const Sky* Current(const World& world);
  void DeclareFields(FieldList& f) override;
};

// The rendering components, in the component registry.
void RegisterRenderComponents();
// The "meshes", "textures" and "materials" asset kinds of scene files.
void RegisterRenderAssets(AssetLibrary& assets);

}  // namespace fw
