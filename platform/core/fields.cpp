/*
 * Moves the values of field lists to and from JSON and between objects. ReadFields, WriteFields
 * and CopyFields walk a FieldList and call each entry's ops on its member pointer, while the
 * FieldTraits here convert colours, vectors and object references. Copies carry a CloneMap, which
 * redirects references from a source object to its clone. Readers report failure by returning
 * false with a reason, to which ReadFields adds the field's name.
 */
#include "platform/core/fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace fw {

namespace {

// Binary search by source pointer, so the pairs must be sorted. A pointer without a pair comes
// back unchanged: with only A paired to A2, A gives A2 and B gives B, which keeps references to
// things outside the cloned set.
template <class Pairs, class T>
auto* Mapped(const Pairs& pairs, T* source) {
  const auto it = std::lower_bound(pairs.begin(), pairs.end(), source,
                                   [](const auto& p, const T* s) { return p.first < s; });
  return it != pairs.end() && it->first == source ? it->second : source;
}

}  // namespace

// Must run after the last pair is added and before Map, whose binary search relies on this order.
void CloneMap::Sort() {
  std::sort(objects.begin(), objects.end());
  std::sort(components.begin(), components.end());
}

void CloneMap::Clear() {
  objects.clear();
  components.clear();
}

GameObject* CloneMap::Map(GameObject* source) const { return Mapped(objects, source); }

Component* CloneMap::Map(Component* source) const { return Mapped(components, source); }

namespace detail {

namespace {
// Stable addresses: a deeper copy may add a pair while the outer ones are in use.
thread_local std::vector<std::unique_ptr<std::pair<FieldList, FieldList>>> nestedLists;
// Lists below this index are in use on this thread; those from it upward are free to reuse.
thread_local size_t nestedDepth = 0;

// A copy nested in another takes index 1 while the outer one holds index 0. Both stay allocated
// afterwards, so they are cleared on taking, not on release.
std::pair<FieldList, FieldList>& TakeNestedLists() {
  if (nestedDepth == nestedLists.size())
    nestedLists.push_back(std::make_unique<std::pair<FieldList, FieldList>>());
  auto& lists = *nestedLists[nestedDepth++];
  lists.first.Clear();
  lists.second.Clear();
  return lists;
}
}  // namespace

NestedFieldLists::NestedFieldLists() : NestedFieldLists(TakeNestedLists()) {}
// Gives back the topmost lists, so instances must end in reverse order of creation, on the thread
// that made them.
NestedFieldLists::~NestedFieldLists() { --nestedDepth; }

}  // namespace detail

std::string DescribeObjectRef(const GameObject* object) {
  if (!object || object->isDestroyed()) return {};
  return object->isTemplate() ? "template:" + object->Path() : object->Path();
}

GameObject* OwnerOf(const Component* component) {
  return component ? component->gameObject() : nullptr;
}

const FieldList::Entry* FieldList::Find(std::string_view name) const {
  for (const auto& e : entries_)
    if (name == e.name) return &e;
  return nullptr;
}

// Keys missing from the JSON leave their members as they were. Reading stops at the first bad key,
// with the fields before it already written.
bool ReadFields(const FieldList& fields, const Json& value, FieldReader& reader,
                std::string& error) {
  if (!value.is_object()) {
    error = "expected an object";
    return false;
  }
  for (const auto& [key, v] : value.items()) {
    const auto* e = fields.Find(key);
    if (!e) {
      error = "field '" + key + "': unknown field";
      return false;
    }
    // Fresh for each field: the reader for Ref<GameObject> takes any text in its error as failure,
    // so nothing may be left over from elsewhere.
    std::string inner;
    if (!e->ops->fromJson(e->member, v, reader, inner)) {
      error = "field '" + key + "': " + inner;
      return false;
    }
  }
  return true;
}

Json WriteFields(const FieldList& fields) {
  Json out = Json::object();
  for (const auto& e : fields.entries()) out[e.name] = e.ops->toJson(e.member);
  return out;
}

// Fields are paired by position, not name, and the destination's ops handle both members, so the
// two lists must describe the same fields in the same order.
void CopyFields(const FieldList& dst, const FieldList& src, const CloneMap& map,
                bool authoredOnly) {
  const auto& d = dst.entries();
  const auto& s = src.entries();
  for (size_t i = 0; i < d.size() && i < s.size(); ++i) {
    if (authoredOnly && s[i].kind != FieldKind::Authored) continue;
    d[i].ops->copy(d[i].member, s[i].member, map);
  }
}

std::string ComponentTypeName(std::type_index type) {
  std::string name = ComponentRegistry::Global().NameOf(type);
  // An unregistered type falls back to the compiler's own name for it, which differs between
  // platforms.
  return name.empty() ? std::string(type.name()) : name;
}

Component* FindComponentOfType(GameObject* object, bool (*isType)(Component*)) {
  if (!object) return nullptr;
  for (const auto& c : object->components())
    if (isType(c.get())) return c.get();
  return nullptr;
}

namespace detail {
namespace {
constexpr const char* kFloatRange = "expected a number within a float's range";
}  // namespace

bool ReadNumber(const Json& v, double& out, std::string& error) {
  if (!v.is_number()) {
    error = "expected a number";
    return false;
  }
  out = v.get<double>();
  if (!std::isfinite(out)) {
    error = "expected a finite number";
    return false;
  }
  return true;
}

bool ReadFloat(const Json& v, float& out, std::string& error) {
  double x = 0;
  if (!ReadNumber(v, x, error)) return false;
  // 1e126 is a finite double but no float: it would turn into infinity, then NaN in any sum.
  if (std::abs(x) > static_cast<double>(std::numeric_limits<float>::max())) {
    error = kFloatRange;
    return false;
  }
  out = static_cast<float>(x);
  return true;
}

// The count must match exactly. Elements before a bad one have already been stored in out.
bool ReadFloats(const Json& v, float* out, int count, std::string& error) {
  if (!v.is_array() || static_cast<int>(v.size()) != count) {
    error = "expected a list of " + std::to_string(count) + " numbers";
    return false;
  }
  for (int i = 0; i < count; ++i) {
    std::string why;
    if (!ReadFloat(v[static_cast<size_t>(i)], out[i], why)) {
      error = "expected a list of " + std::to_string(count) + " numbers";
      // For three numbers, [1, 2, 1e126] adds the range reason in brackets. A non-number such as
      // "x" adds nothing, as the main text already covers it.
      if (v[static_cast<size_t>(i)].is_number()) error += " (" + why + ")";
      return false;
    }
  }
  return true;
}

Json Floats(const float* in, int count) {
  Json a = Json::array();
  for (int i = 0; i < count; ++i) a.push_back(in[i]);
  return a;
}

}  // namespace detail

Json FieldTraits<Color>::ToJson(const Color& s) { return Json::array({s.r, s.g, s.b, s.a}); }

bool FieldTraits<Color>::FromJson(Color& d, const Json& v, FieldReader&, std::string& e) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    unsigned r = 0, g = 0, b = 0, a = 255;
    // The length test is needed because %2x also accepts a single digit: "#12345" would scan as
    // three values, 12, 34 and 5.
    const bool ok = (s.size() == 7 && std::sscanf(s.c_str(), "#%2x%2x%2x", &r, &g, &b) == 3) ||
                    (s.size() == 9 && std::sscanf(s.c_str(), "#%2x%2x%2x%2x", &r, &g, &b, &a) == 4);
    if (!ok) {
      e = "expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"";
      return false;
    }
    // "#FF8000" gives r = 1, g = 128 / 255 (about 0.502), b = 0 and, with no alpha digits, a = 1.
    d = Color{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    return true;
  }
  // The last 1 remains as alpha when only three numbers are given.
  float c[4] = {1, 1, 1, 1};
  if (v.is_array() && v.size() == 3) {
    if (!detail::ReadFloats(v, c, 3, e)) return false;
  } else if (!detail::ReadFloats(v, c, 4, e)) {
    // Keep why a number was refused when it was one; the shape is what else went wrong.
    const size_t why = e.find(" (");
    e = "expected a colour [r, g, b], [r, g, b, a] or \"#RRGGBB\"" +
        (why == std::string::npos ? std::string() : e.substr(why));
    return false;
  }
  // Assigned only after the whole list was read, so a refused colour leaves d untouched. List
  // values are not clamped to 0..1 here.
  d = Color{c[0], c[1], c[2], c[3]};
  return true;
}

// Strings and three-number lists are read as colours, so [1, 0, 0] gets an alpha of 1. Four
// numbers go straight into d, which may be partly written if one is refused.
bool FieldTraits<Vec4>::FromJson(Vec4& d, const Json& v, FieldReader& r, std::string& e) {
  if (v.is_string() || (v.is_array() && v.size() == 3)) {
    Color c;
    if (!FieldTraits<Color>::FromJson(c, v, r, e)) return false;
    d = c.ToVec4();
    return true;
  }
  return detail::ReadFloats(v, &d[0], 4, e);
}

void FieldTraits<Ref<GameObject>>::Copy(Ref<GameObject>& d, const Ref<GameObject>& s,
                                        const CloneMap& m) {
  // A reference to an object that was cloned too now points at the clone; others keep their
  // target.
  d = Ref<GameObject>(m.Map(s.get()));
}

Json FieldTraits<Ref<GameObject>>::ToJson(const Ref<GameObject>& s) {
  if (!s) return nullptr;
  return DescribeObjectRef(s.get());
}

bool FieldTraits<Ref<GameObject>>::FromJson(Ref<GameObject>& d, const Json& v, FieldReader& r,
                                            std::string& e) {
  GameObject* target = r.ResolveObject(v, e);
  // The error text decides, not the pointer: a null target without an error is accepted and clears
  // the reference. The caller must therefore pass e in empty.
  if (!e.empty()) return false;
  d = Ref<GameObject>(target);
  return true;
}

}  // namespace fw
