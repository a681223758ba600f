#include "platform/headless/dump.h"

#include "platform/core/object.h"

namespace fw {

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
  Json components = Json::array();
  for (const auto& c : object.components()) {
    FieldList fields;
    c->DeclareFields(fields);
    Json entry = Json::object();
    entry["type"] = c->TypeName();
    entry["fields"] = WriteFields(fields);
    components.push_back(std::move(entry));
  }
  out["components"] = std::move(components);
  return out;
}

}  // namespace fw
