#include "platform/headless/dump.h"

#include <charconv>
#include <limits>

#include "platform/audio/audio_source.h"
#include "platform/core/object.h"
#include "platform/core/world.h"
#include "platform/particles/particle_system.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace fw {
namespace {

// The world-space box round every live particle of every emitter; null when there are none.
// Shows how far a burst has opened and where its sparks are, for picking a moment to shoot.
Json ParticleBounds(const ParticleSystem& system) {
  const ParticleEffect* fx = system.effect();
  if (!fx || fx->particleCount() == 0) return nullptr;
  Vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
  for (int e = 0; e < fx->emitterCount(); ++e) {
    fx->emitter(e).ForEachParticle([&](const Particle& q) {
      lo = glm::min(lo, q.position);
      hi = glm::max(hi, q.position);
    });
  }
  return {{"min", {lo.x, lo.y, lo.z}}, {"max", {hi.x, hi.y, hi.z}}};
}

// What a component does now, beyond its declared fields; null when nothing.
Json StateOf(const Component& c) {
  if (const auto* a = dynamic_cast<const AudioSource*>(&c)) {
    return {{"playing", a->isPlaying()}, {"time", a->time()}};
  }
  if (const auto* p = dynamic_cast<const ParticleSystem*>(&c)) {
    Json state = {{"particleCount", p->particleCount()},
                  {"playing", p->isPlaying()},
                  {"emitting", p->isEmitting()}};
    if (Json box = ParticleBounds(*p); !box.is_null()) state["bounds"] = std::move(box);
    return state;
  }
  if (const auto* m = dynamic_cast<const MeshRenderer*>(&c)) {
    Json materials = Json::array();
    for (size_t i = 0; i < m->materialCount(); ++i) {
      const Material* drawn = m->drawnMaterial(i);
      if (!drawn) {
        materials.push_back(nullptr);
        continue;
      }
      const Vec2 o = drawn->textureOffset, s = drawn->textureScale;
      materials.push_back({{"textureOffset", {o.x, o.y}}, {"textureScale", {s.x, s.y}}});
    }
    Json state = {{"materials", std::move(materials)}};
    if (m->overlay) {
      const Color& t = m->overlayTint;
      state["overlay"] = {t.r, t.g, t.b, t.a};
    }
    return state;
  }
  // Where a UI element is on the screen (pixels, origin lower left, as scripts give points),
  // so a script can be written from what a dump shows instead of from the layout's maths.
  if (const auto* r = dynamic_cast<const RectTransform*>(&c);
      r && ui_internal::RootCanvasOf(*r->gameObject())) {
    const Rect s = r->ScreenRect();
    return {{"screenRect", {s.x, s.y, s.width, s.height}}};
  }
  if (const auto* s = dynamic_cast<const ScrollRect*>(&c)) {
    return {{"page", s->currentPage()}, {"pageCount", s->pageCount()}};
  }
  return nullptr;
}

// "Name#N" split into the name and N; false when the part has no valid index.
bool SplitIndex(std::string_view part, std::string_view& name, size_t& index) {
  const size_t hash = part.rfind('#');
  if (hash == std::string_view::npos) return false;
  const std::string_view digits = part.substr(hash + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return false;
  name = part.substr(0, hash);
  return true;
}

// Among `count` candidates, the one `part` names: by its whole name first, else "Name#N".
template <typename At>
GameObject* Pick(std::string_view part, size_t count, At at) {
  for (size_t i = 0; i < count; ++i) {
    GameObject* o = at(i);
    if (o && !o->isDestroyed() && o->name() == part) return o;
  }
  std::string_view name;
  size_t index = 0;
  if (!SplitIndex(part, name, index)) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    GameObject* o = at(i);
    if (!o || o->isDestroyed() || o->name() != name) continue;
    if (index-- == 0) return o;
  }
  return nullptr;
}

}  // namespace

Json DumpObject(const GameObject& object) {
  const Transform& t = object.transform();
  const Vec3 p = t.position(), e = t.eulerAngles(), lp = t.localPosition(),
             le = t.localEulerAngles(), s = t.localScale();
  Json out = {
      {"path", object.Path()},
      {"name", object.name()},
      {"tag", object.tag()},
      {"activeSelf", object.activeSelf()},
      {"activeInHierarchy", object.activeInHierarchy()},
      {"position", {p.x, p.y, p.z}},
      {"euler", {e.x, e.y, e.z}},
      {"localPosition", {lp.x, lp.y, lp.z}},
      {"localEuler", {le.x, le.y, le.z}},
      {"localScale", {s.x, s.y, s.z}},
      {"childCount", object.childCount()},
  };
  Json children = Json::array();
  for (size_t i = 0; i < object.childCount(); ++i) children.push_back(object.GetChild(i)->name());
  out["children"] = std::move(children);
  out["frame"] = object.world().frameCount();
  Json components = Json::array();
  for (const auto& c : object.components()) {
    FieldList fields;
    c->DeclareFields(fields);
    Json entry = Json::object();
    entry["type"] = c->TypeName();
    entry["fields"] = WriteFields(fields);
    if (Json state = StateOf(*c); !state.is_null()) entry["state"] = std::move(state);
    components.push_back(std::move(entry));
  }
  out["components"] = std::move(components);
  return out;
}

GameObject* FindScriptPath(const World& world, std::string_view path) {
  if (GameObject* o = world.Find(path)) return o;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return nullptr;
  GameObject* o = nullptr;
  while (true) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!o) {
      const auto& roots = world.roots();
      o = Pick(part, roots.size(), [&](size_t i) { return roots[i].get(); });
    } else if (!part.empty() && part != ".") {
      const GameObject* parent = o;
      o = Pick(part, parent->childCount(), [&](size_t i) { return parent->GetChild(i); });
    }
    if (!o) return nullptr;
    if (slash == std::string_view::npos) return o;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace fw
