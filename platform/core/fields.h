#pragma once
// Field lists: every component declares its fields once, and that one list serves cloning,
// scene loading and the runner's dump.
//
//   void Rocket::DeclareFields(fw::FieldList& f) {
//     Behaviour::DeclareFields(f);
//     f.Add("speed", speed);                          // authored: set in the scene, cloned
//     f.Add("flying", flying, fw::FieldKind::Runtime); // starts at its default in every clone
//   }
//
// Supported member types: bool, integers, float, double, enums (as integers), std::string,
// Vec2/Vec3/Vec4, Quat (as Euler degrees), Color, Ref<GameObject>, Ref<any component>,
// Asset<T> (a named asset), structs with their own DeclareFields, and std::vector of any of these.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace fw {

class GameObject;
class Component;

using Json = nlohmann::json;

enum class FieldKind : uint8_t { Authored, Runtime };

// A named asset shared by every object that uses it (clips, pictures, meshes).
template <class T>
using Asset = std::shared_ptr<const T>;

// Maps the objects and components of a source hierarchy to their clones. References that point
// inside the hierarchy are redirected; everything else stays as it is. Sorted pairs rather than
// hash maps: a shell's clone maps a few dozen, and one map serves clone after clone without
// allocating.
struct CloneMap {
  std::vector<std::pair<const GameObject*, GameObject*>> objects;
  std::vector<std::pair<const Component*, Component*>> components;
  void Add(const GameObject* source, GameObject* clone) { objects.emplace_back(source, clone); }
  void Add(const Component* source, Component* clone) { components.emplace_back(source, clone); }
  void Sort();  // once every pair is in, before the first Map
  void Clear();
  GameObject* Map(GameObject* source) const;
  Component* Map(Component* source) const;
};

// What the scene loader offers a field while it reads its value.
class FieldReader {
 public:
  virtual ~FieldReader() = default;
  // Resolves a reference value ({"$ref": path} or {"$template": name, "path": sub}); null JSON
  // gives null without error. On failure returns null and sets `error`.
  virtual GameObject* ResolveObject(const Json& value, std::string& error) = 0;
  virtual std::shared_ptr<const void> ResolveAsset(std::type_index type, const std::string& name,
                                                   std::string& error) = 0;
};

// How objects and assets are written by dump.
std::string DescribeObjectRef(const GameObject* object);
GameObject* OwnerOf(const Component* component);

struct FieldOps {
  const char* typeName;
  void (*copy)(void* dst, const void* src, const CloneMap& map);
  Json (*toJson)(const void* src);
  bool (*fromJson)(void* dst, const Json& value, FieldReader& reader, std::string& error);
};

template <class T, class Enable = void>
struct FieldTraits;  // specialised below for every supported member type

template <class T>
const FieldOps* OpsFor() {
  static const FieldOps ops{
      FieldTraits<T>::kName,
      [](void* d, const void* s, const CloneMap& m) {
        FieldTraits<T>::Copy(*static_cast<T*>(d), *static_cast<const T*>(s), m);
      },
      [](const void* s) -> Json { return FieldTraits<T>::ToJson(*static_cast<const T*>(s)); },
      [](void* d, const Json& v, FieldReader& r, std::string& e) {
        return FieldTraits<T>::FromJson(*static_cast<T*>(d), v, r, e);
      },
  };
  return &ops;
}

class FieldList {
 public:
  struct Entry {
    const char* name;
    FieldKind kind;
    void* member;
    const FieldOps* ops;
  };

  template <class T>
  void Add(const char* name, T& member, FieldKind kind = FieldKind::Authored) {
    entries_.push_back({name, kind, static_cast<void*>(&member), OpsFor<T>()});
  }

  const std::vector<Entry>& entries() const { return entries_; }
  void Clear() { entries_.clear(); }  // keeps the storage for the next list
  const Entry* Find(std::string_view name) const;

 private:
  std::vector<Entry> entries_;
};

// Reads a JSON object into a struct's field list; unknown keys are errors.
bool ReadFields(const FieldList& fields, const Json& value, FieldReader& reader,
                std::string& error);
Json WriteFields(const FieldList& fields);
// Copies the authored fields (or all of them) from one list to a list of the same type.
void CopyFields(const FieldList& dst, const FieldList& src, const CloneMap& map, bool authoredOnly);

// The component class name registered for a type, for messages (defined with the registry).
std::string ComponentTypeName(std::type_index type);
// GetComponent by runtime type, for component references.
Component* FindComponentOfType(GameObject* object, bool (*isType)(Component*));

// ---- traits -------------------------------------------------------------------------------

namespace detail {
bool ReadNumber(const Json& v, double& out, std::string& error);
// A number a float holds: finite and within its range.
bool ReadFloat(const Json& v, float& out, std::string& error);
bool ReadFloats(const Json& v, float* out, int count, std::string& error);
Json Floats(const float* in, int count);
}  // namespace detail

template <>
struct FieldTraits<bool> {
  static constexpr const char* kName = "bool";
  static void Copy(bool& d, const bool& s, const CloneMap&) { d = s; }
  static Json ToJson(const bool& s) { return s; }
  static bool FromJson(bool& d, const Json& v, FieldReader&, std::string& e) {
    if (!v.is_boolean()) {
      e = "expected true or false";
      return false;
    }
    d = v.get<bool>();
    return true;
  }
};

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr const char* kName = "integer";
  static void Copy(T& d, const T& s, const CloneMap&) { d = s; }
  static Json ToJson(const T& s) { return s; }
  static bool FromJson(T& d, const Json& v, FieldReader&, std::string& e) {
    if (!v.is_number_integer()) {
      e = "expected an integer";
      return false;
    }
    const auto x = v.get<int64_t>();
    if (x < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (x > 0 &&
         static_cast<uint64_t>(x) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
      e = "integer out of range";
      return false;
    }
    d = static_cast<T>(x);
    return true;
  }
};

// Names for an enum's values in scene files: specialise with
//   template <> struct EnumNames<ShapeType> {
//     static constexpr std::pair<const char*, ShapeType> kNames[] = {{"point", ShapeType::Point},
//     ...};
//   };
// Without names an enum reads and writes as its number.
template <class E>
struct EnumNames;

template <class E>
concept HasEnumNames = requires {
  EnumNames<E>::kNames;
};

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
  static constexpr const char* kName = "enum";
  using U = std::underlying_type_t<T>;
  static void Copy(T& d, const T& s, const CloneMap&) { d = s; }
  static Json ToJson(const T& s) {
    if constexpr (HasEnumNames<T>) {
      for (const auto& [name, value] : EnumNames<T>::kNames)
        if (value == s) return name;
    }
    return static_cast<int64_t>(static_cast<U>(s));
  }
  static bool FromJson(T& d, const Json& v, FieldReader& r, std::string& e) {
    if constexpr (HasEnumNames<T>) {
      if (v.is_string()) {
        std::string known;
        for (const auto& [name, value] : EnumNames<T>::kNames) {
          if (v.get<std::string>() == name) {
            d = value;
            return true;
          }
          known += known.empty() ? name : std::string(", ") + name;
        }
        e = "unknown value '" + v.get<std::string>() + "' (one of " + known + ")";
        return false;
      }
    }
    U u{};
    if (!FieldTraits<U>::FromJson(u, v, r, e)) return false;
    d = static_cast<T>(u);
    return true;
  }
};

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr const char* kName = "number";
  static void Copy(T& d, const T& s, const CloneMap&) { d = s; }
  static Json ToJson(const T& s) { return s; }
  static bool FromJson(T& d, const Json& v, FieldReader&, std::string& e) {
    if constexpr (std::is_same_v<T, float>) {
      return detail::ReadFloat(v, d, e);
    } else {
      double x = 0;
      if (!detail::ReadNumber(v, x, e)) return false;
      d = static_cast<T>(x);
      return true;
    }
  }
};

template <>
struct FieldTraits<std::string> {
  static constexpr const char* kName = "string";
  static void Copy(std::string& d, const std::string& s, const CloneMap&) { d = s; }
  static Json ToJson(const std::string& s) { return s; }
  static bool FromJson(std::string& d, const Json& v, FieldReader&, std::string& e) {
    if (!v.is_string()) {
      e = "expected a string";
      return false;
    }
    d = v.get<std::string>();
    return true;
  }
};

template <int N, class V>
struct VectorFieldTraits {
  static void Copy(V& d, const V& s, const CloneMap&) { d = s; }
  static Json ToJson(const V& s) { return detail::Floats(&s[0], N); }
  static bool FromJson(V& d, const Json& v, FieldReader&, std::string& e) {
    return detail::ReadFloats(v, &d[0], N, e);
  }
};
template <>
struct FieldTraits<Vec2> : VectorFieldTraits<2, Vec2> {
  static constexpr const char* kName = "vector2";
};
template <>
struct FieldTraits<Vec3> : VectorFieldTraits<3, Vec3> {
  static constexpr const char* kName = "vector3";
};
// Also a colour: [r, g, b, a], [r, g, b] (alpha 1) or "#RRGGBB[AA]".
template <>
struct FieldTraits<Vec4> {
  static constexpr const char* kName = "vector4";
  static void Copy(Vec4& d, const Vec4& s, const CloneMap&) { d = s; }
  static Json ToJson(const Vec4& s) { return detail::Floats(&s[0], 4); }
  static bool FromJson(Vec4& d, const Json& v, FieldReader& r, std::string& e);
};

template <>
struct FieldTraits<Quat> {
  static constexpr const char* kName = "rotation";
  static void Copy(Quat& d, const Quat& s, const CloneMap&) { d = s; }
  static Json ToJson(const Quat& s) {
    const Vec3 e = EulerAngles(s);
    return detail::Floats(&e[0], 3);
  }
  static bool FromJson(Quat& d, const Json& v, FieldReader&, std::string& e) {
    Vec3 euler{};
    if (!detail::ReadFloats(v, &euler[0], 3, e)) return false;
    d = Euler(euler);
    return true;
  }
};

template <>
struct FieldTraits<Color> {
  static constexpr const char* kName = "colour";
  static void Copy(Color& d, const Color& s, const CloneMap&) { d = s; }
  static Json ToJson(const Color& s);
  // [r, g, b], [r, g, b, a] in 0..1, or "#RRGGBB" / "#RRGGBBAA".
  static bool FromJson(Color& d, const Json& v, FieldReader&, std::string& e);
};

template <>
struct FieldTraits<Ref<GameObject>> {
  static constexpr const char* kName = "object reference";
  static void Copy(Ref<GameObject>& d, const Ref<GameObject>& s, const CloneMap& m);
  static Json ToJson(const Ref<GameObject>& s);
  static bool FromJson(Ref<GameObject>& d, const Json& v, FieldReader& r, std::string& e);
};

template <class T>
struct FieldTraits<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static constexpr const char* kName = "component reference";
  static void Copy(Ref<T>& d, const Ref<T>& s, const CloneMap& m) {
    d = Ref<T>(dynamic_cast<T*>(m.Map(static_cast<Component*>(s.get()))));
  }
  static Json ToJson(const Ref<T>& s) {
    if (!s) return nullptr;
    return DescribeObjectRef(OwnerOf(s.get()));
  }
  static bool FromJson(Ref<T>& d, const Json& v, FieldReader& r, std::string& e) {
    GameObject* target = r.ResolveObject(v, e);
    if (!e.empty()) return false;
    if (!target) {
      d = nullptr;
      return true;
    }
    auto* c = dynamic_cast<T*>(
        FindComponentOfType(target, [](Component* c) { return dynamic_cast<T*>(c) != nullptr; }));
    if (!c) {
      e = "the referenced object has no " + ComponentTypeName(typeid(T));
      return false;
    }
    d = Ref<T>(c);
    return true;
  }
};

template <class T>
struct FieldTraits<Asset<T>> {
  static constexpr const char* kName = "asset";
  static void Copy(Asset<T>& d, const Asset<T>& s, const CloneMap&) { d = s; }
  static Json ToJson(const Asset<T>& s) {
    if (!s) return nullptr;
    return s->name;
  }
  static bool FromJson(Asset<T>& d, const Json& v, FieldReader& r, std::string& e) {
    if (v.is_null()) {
      d = nullptr;
      return true;
    }
    if (!v.is_string()) {
      e = "expected an asset name";
      return false;
    }
    auto any = r.ResolveAsset(typeid(T), v.get<std::string>(), e);
    if (!any) return false;
    d = std::static_pointer_cast<const T>(any);
    return true;
  }
};

// A struct declares its fields with a member DeclareFields(FieldList&), or, for a struct that
// must not know about fields, with a free DeclareFieldsOf(T&, FieldList&) found by lookup.
template <class T>
concept HasFieldList = (
                           requires(T & t, FieldList& f) { t.DeclareFields(f); } ||
                           requires(T & t, FieldList& f) { DeclareFieldsOf(t, f); }) &&
                       !std::is_base_of_v<Component, T>;

namespace detail {
// The two field lists of a nested struct's copy, taken from a stack kept from copy to copy: a
// shell's clone copies hundreds of nested structs (emitter defs, their gradients and keys), and
// lists of their own would allocate each time. Each nesting depth has its own pair.
class NestedFieldLists {
 public:
  NestedFieldLists();
  ~NestedFieldLists();
  NestedFieldLists(const NestedFieldLists&) = delete;
  NestedFieldLists& operator=(const NestedFieldLists&) = delete;
  FieldList& dst;
  FieldList& src;

 private:
  explicit NestedFieldLists(std::pair<FieldList, FieldList>& lists)
      : dst(lists.first), src(lists.second) {}
};
}  // namespace detail

template <HasFieldList T>
struct FieldTraits<T> {
  static constexpr const char* kName = "object";
  static void Declare(T& t, FieldList& f) {
    if constexpr (requires { t.DeclareFields(f); })
      t.DeclareFields(f);
    else
      DeclareFieldsOf(t, f);
  }
  static FieldList ListOf(T& t) {
    FieldList f;
    Declare(t, f);
    return f;
  }
  static void Copy(T& d, const T& s, const CloneMap& m) {
    const detail::NestedFieldLists lists;
    Declare(d, lists.dst);
    Declare(const_cast<T&>(s), lists.src);
    CopyFields(lists.dst, lists.src, m, false);
  }
  static Json ToJson(const T& s) { return WriteFields(ListOf(const_cast<T&>(s))); }
  static bool FromJson(T& d, const Json& v, FieldReader& r, std::string& e) {
    return ReadFields(ListOf(d), v, r, e);
  }
};

template <class T>
struct FieldTraits<std::vector<T>> {
  static constexpr const char* kName = "list";
  static void Copy(std::vector<T>& d, const std::vector<T>& s, const CloneMap& m) {
    d.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) FieldTraits<T>::Copy(d[i], s[i], m);
  }
  static Json ToJson(const std::vector<T>& s) {
    Json a = Json::array();
    for (const auto& x : s) a.push_back(FieldTraits<T>::ToJson(x));
    return a;
  }
  static bool FromJson(std::vector<T>& d, const Json& v, FieldReader& r, std::string& e) {
    if (!v.is_array()) {
      e = "expected a list";
      return false;
    }
    std::vector<T> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      if (!FieldTraits<T>::FromJson(out[i], v[i], r, e)) {
        e = "item " + std::to_string(i) + ": " + e;
        return false;
      }
    }
    d = std::move(out);
    return true;
  }
};

}  // namespace fw
