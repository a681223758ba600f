/*
 * Turns scene JSON into live objects in stages, each relying on the one before. Collect gathers
 * the sections of the file and its includes and loads assets, Resolve merges templates with their
 * bases, Build makes the object trees, and ReadAllFields fills and validates the components.
 * Fields come last so that a reference can name an object built later than the one holding it.
 * Results wait in staged lists, and Load hands them to the world once every stage has passed.
 * Failures travel as a thrown LoadError and come out as a returned message.
 */
#include "platform/core/scene_loader.h"

#include <exception>
#include <map>
#include <set>

#include "platform/core/asset_file.h"
#include "platform/core/registry.h"
#include "platform/core/world.h"

namespace fw {
namespace fs = std::filesystem;

namespace {
// Not derived from std::exception, so the inner handlers for that type let it through and its
// message reaches the caller unchanged.
struct LoadError {
  std::string message;
};

[[noreturn]] void Fail(std::string message) { throw LoadError{std::move(message)}; }

// Declared ahead because MergeChildren and MergeObject call each other.
Json MergeObject(const Json& base, const Json& over);

// "Smoke#2" names the second component of class Smoke.
std::pair<std::string, int> SplitType(const std::string& type) {
  const size_t hash = type.find('#');
  if (hash == std::string::npos) return {type, 1};
  int n = 1;
  // stoi throws on "Smoke#x" and on numbers too large for int; both count as the first component.
  // "Smoke#0" and negative numbers are raised to 1 below.
  try {
    n = std::stoi(type.substr(hash + 1));
  } catch (...) {
    n = 1;
  }
  return {type.substr(0, hash), std::max(1, n)};
}

Json MergeComponents(const Json& base, const Json& over) {
  Json result = base.is_array() ? base : Json::array();
  if (!over.is_array()) return over;  // reported as a type error when the object is built
  for (const auto& c : over) {
    if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
      // An entry without a usable type can't be matched. It is kept so that Build rejects it and
      // can name the object it belongs to.
      result.push_back(c);
      continue;
    }
    const auto [type, nth] = SplitType(c["type"].get<std::string>());
    int seen = 0;
    bool merged = false;
    for (auto& r : result) {
      // The order of the tests matters: seen grows only for entries of the wanted type. With a
      // base of Smoke, Light, Smoke and an override "Smoke#2", seen is 1 at the first entry, the
      // Light is passed over, and the third entry makes it 2 and is merged.
      if (!r.is_object() || !r.contains("type") || r["type"] != type || ++seen != nth) continue;
      for (const auto& [k, v] : c.items())
        if (k != "type") r[k] = v;
      merged = true;
      break;
    }
    if (!merged) {
      Json added = c;
      // The suffix is dropped because the registry is asked for the type exactly as written.
      // "Smoke#3" over a base with two Smokes therefore adds a third, plain "Smoke".
      added["type"] = type;
      result.push_back(added);
    }
  }
  return result;
}

// Overrides are applied in order to a growing copy of the base list, so a child added by one entry
// can be changed by a later entry of the same name. Base children that no override names stay as
// they are, in their places.
Json MergeChildren(const Json& base, const Json& over) {
  Json result = base.is_array() ? base : Json::array();
  if (!over.is_array()) return over;
  for (const auto& c : over) {
    bool merged = false;
    if (c.is_object() && c.contains("name")) {
      for (auto& r : result) {
        if (r.is_object() && r.value("name", Json()) == c["name"]) {
          // Merges the whole subtree by the same rules, so an override can reach a grandchild by
          // repeating only the names on the way to it.
          r = MergeObject(r, c);
          merged = true;
          break;
        }
      }
    }
    if (!merged) result.push_back(c);
  }
  return result;
}

Json MergeObject(const Json& base, const Json& over) {
  Json result = base;
  for (const auto& [k, v] : over.items()) {
    // The result is already merged, so the link to the base isn't carried into it.
    if (k == "base") continue;
    if (k == "components")
      result[k] = MergeComponents(base.value(k, Json::array()), v);
    else if (k == "children")
      result[k] = MergeChildren(base.value(k, Json::array()), v);
    else
      result[k] = v;
  }
  return result;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string TooDeep() {
  return "nested deeper than " + std::to_string(kMaxSceneNesting) + " levels";
}

// The deepest nesting of arrays and objects in JSON text (comments and strings skipped), or
// kMaxSceneNesting + 1 once it goes past the limit: the parser and every walk over the result
// recurse, so the depth is bounded before anything deep is built.
size_t TextNesting(std::string_view text) {
  size_t depth = 0, deepest = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // A backslash takes the next character with it, so an escaped quote doesn't end the string
      // and brackets after it aren't counted.
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > kMaxSceneNesting) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// The same for JSON already in memory; stops one level past the limit.
size_t JsonNesting(const Json& j, size_t depth = 0) {
  // A plain value adds no level: {"a": [1]} gives 1 for the object and 2 for the array, and the
  // number inside returns that 2.
  if (!j.is_structured()) return depth;
  if (depth + 1 > kMaxSceneNesting) return depth + 1;
  size_t deepest = depth + 1;
  for (const auto& v : j) {
    deepest = std::max(deepest, JsonNesting(v, depth + 1));
    if (deepest > kMaxSceneNesting) break;
  }
  return deepest;
}
}  // namespace

class SceneLoader {
 public:
  // The lists and maps are filled and never emptied, so a loader serves one load; both functions
  // at the end make a new one.
  explicit SceneLoader(World& world) : world_(world) {}

  std::optional<std::string> Load(const Json& scene, const fs::path& file) {
    try {
      context_ = file.string();
      // JSON handed over in memory hasn't been through the text check in ReadJsonFile, so its
      // depth is measured here, before anything recurses over it.
      if (JsonNesting(scene) > kMaxSceneNesting) Fail(context_ + ": " + TooDeep());
      Collect(scene, file);
      ResolveTemplates();
      for (const auto& name : templateOrder_) {
        // Null as root makes each template the root of its own tree, which is where relative paths
        // inside it start.
        auto& t = templateSources_[name];
        stagedTemplates_.push_back(Build(t.merged, t.file, true, nullptr, ""));
      }
      for (const auto& [json, objFile] : objectSources_)
        stagedRoots_.push_back(Build(json, objFile, false, nullptr, ""));
      ReadAllFields();
    } catch (const LoadError& e) {
      return e.message;  // staged objects are dropped unseen: the world is untouched
    } catch (const std::exception& e) {
      // A check this loader lacks: still one line, naming as much of the place as is known.
      return context_ + ": " + e.what();
    }
    // Nothing before this point changes what the world holds. Any new check that can fail belongs
    // above, inside the try block, or a failure would leave the world with part of the scene.
    for (auto& [type, name, asset] : stagedAssets_) world_.assets().Add(type, name, asset);
    for (auto& t : stagedTemplates_) world_.AdoptTemplate(std::move(t));
    for (auto& r : stagedRoots_) {
      GameObject* root = world_.AdoptRoot(std::move(r));
      // In a world that hasn't started, the roots are only adopted. In a running one, each active
      // root is activated here, before the next is adopted.
      if (world_.started() && root->activeInHierarchy()) world_.ActivateTree(*root);
    }
    return std::nullopt;
  }

  // Static and throwing, so it serves LoadSceneFile before a loader exists and Collect for the
  // includes. The caller has to catch LoadError.
  static Json ReadJsonFile(const fs::path& file) {
    AssetFile f = ReadAssetFile(file);
    if (f.status == AssetFile::Status::CannotOpen)
      Fail(file.string() + ": cannot open the scene file");
    if (!f.ok()) Fail(file.string() + ": " + f.error);
    // Has to come before the parse, which itself recurses with the depth of the text.
    if (TextNesting(f.bytes) > kMaxSceneNesting) Fail(file.string() + ": " + TooDeep());
    try {
      return Json::parse(f.bytes, nullptr, true, /*ignore_comments=*/true);
    } catch (const Json::exception& e) {
      // Parse errors and numbers out of range (1e400) alike.
      Fail(file.string() + ": malformed JSON: " + e.what());
    }
  }

 private:
  // nlohmann::json's default constructor is not noexcept, which tidy reads as a throwing one.
  struct TemplateSource {  // NOLINT(bugprone-exception-escape)
    Json json;
    std::string file;
    // State 1 met again during a merge means the template is based on itself, directly or through
    // others. merged may be used only in state 2.
    int state = 0;  // 0 unresolved, 1 resolving, 2 resolved
    Json merged;
  };
  // A component that Build has made but not filled. The pointer stays good while the staged trees
  // grow, since moving a unique_ptr doesn't move the component. root is the top of the tree the
  // component sits in, and json is its own copy of the description.
  struct Pending {
    Component* component;
    Json json;
    std::string file;
    GameObject* root;
    bool inTemplate;
  };

  class Reader final : public FieldReader {
   public:
    Reader(SceneLoader& loader, const Pending& p) : loader_(loader), p_(p) {}
    GameObject* ResolveObject(const Json& v, std::string& error) override {
      // Null is a valid value meaning no object, so error stays empty; every other null result
      // below sets it.
      if (v.is_null()) return nullptr;
      // The size test rejects a reference with extra keys, so a misspelt or misplaced key is
      // reported and not ignored.
      if (v.is_object() && v.size() == 1 && v.contains("$ref") && v["$ref"].is_string()) {
        std::string path = v["$ref"].get<std::string>();
        GameObject* found = nullptr;
        // In a template, "FIT" is looked up from the template's root and "/Pad" among the scene
        // roots. Outside templates both forms start at the scene roots.
        if (p_.inTemplate && (path.empty() || path.front() != '/'))
          found = p_.root->FindPath(path);
        else
          found = loader_.FindSceneObject(path);
        if (!found) error = "no object at " + Quote(path);
        return found;
      }
      if (v.is_object() && v.contains("$template") && v["$template"].is_string() &&
          (v.size() == 1 || (v.size() == 2 && v.contains("path") && v["path"].is_string()))) {
        const std::string name = v["$template"].get<std::string>();
        GameObject* t = loader_.FindTemplate(name);
        if (!t) {
          error = "no template named " + Quote(name);
          return nullptr;
        }
        if (v.contains("path")) {
          const std::string sub = v["path"].get<std::string>();
          GameObject* inner = t->FindPath(sub);
          if (!inner) error = "template " + Quote(name) + " has no object at " + Quote(sub);
          return inner;
        }
        return t;
      }
      error = "expected a reference {\"$ref\": path} or {\"$template\": name}";
      return nullptr;
    }
    std::shared_ptr<const void> ResolveAsset(std::type_index type, const std::string& name,
                                             std::string& error) override {
      return loader_.FindAsset(type, name, error);
    }

   private:
    SceneLoader& loader_;
    const Pending& p_;
  };

  // Assets may name other assets, never objects.
  class AssetReader final : public FieldReader {
   public:
    explicit AssetReader(SceneLoader& loader) : loader_(loader) {}
    GameObject* ResolveObject(const Json& v, std::string& error) override {
      // An explicit null passes, as it refers to nothing.
      if (!v.is_null()) error = "an asset cannot refer to scene objects";
      return nullptr;
    }
    std::shared_ptr<const void> ResolveAsset(std::type_index type, const std::string& name,
                                             std::string& error) override {
      return loader_.FindAsset(type, name, error);
    }

   private:
    SceneLoader& loader_;
  };

  std::shared_ptr<const void> FindAsset(std::type_index type, const std::string& name,
                                        std::string& error) const {
    // Staged assets come before those of the world, so this load's own definition wins over an
    // older one of the same name. The type has to match too: a texture and a clip may share a
    // name.
    for (const auto& [t, n, a] : stagedAssets_)
      if (t == type && n == name) return a;
    if (auto a = world_.assets().Get(type, name)) return a;
    std::string kind = world_.assets().KindOf(type);
    error = "no " + (kind.empty() ? std::string("asset") : kind) + " asset named " + Quote(name);
    return nullptr;
  }

  GameObject* FindSceneObject(std::string_view path) const {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // "Canvas/Menu" splits into "Canvas" and "Menu". Without a slash, find gives npos, which
    // substr takes as the full length, so first is the whole path and rest is empty.
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    const std::string_view rest =
        slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Root names needn't be unique: if the first "Canvas" has nothing at the rest of the path, the
    // search goes on with the next. Objects of this load come before those already in the world.
    for (const auto& r : stagedRoots_)
      if (r && r->name() == first)
        if (GameObject* f = r->FindPath(rest)) return f;
    for (const auto& r : world_.roots())
      if (r->name() == first)
        if (GameObject* f = r->FindPath(rest)) return f;
    return nullptr;
  }

  GameObject* FindTemplate(std::string_view name) const {
    for (const auto& t : stagedTemplates_)
      if (t && t->name() == name) return t.get();
    return world_.FindTemplate(name);
  }

  void Collect(const Json& scene, const fs::path& file) {
    const std::string f = file.string();
    context_ = f;
    // Each file counts once, however many others include it. This also ends include cycles: when A
    // includes B and B includes A, the second visit to A returns here. The canonical path makes
    // different spellings of one file equal.
    if (!visited_.insert(fs::weakly_canonical(file)).second) return;
    if (!scene.is_object()) Fail(f + ": a scene file holds a JSON object");
    for (const auto& [key, value] : scene.items()) {
      if (key == "include") {
        if (!value.is_array()) Fail(f + ": include: expected a list of file names");
        for (const auto& inc : value) {
          if (!inc.is_string()) Fail(f + ": include: expected a list of file names");
          // Relative to the including file, not the working directory: "fireworks/rockets.json"
          // named in scenes/main.json is read from scenes/fireworks.
          const fs::path next = file.parent_path() / inc.get<std::string>();
          Collect(ReadJsonFile(next), next);
        }
      } else if (key == "assets") {
        // Assets load as soon as their section is met, while templates and objects are only
        // recorded until all files are in.
        CollectAssets(value, f);
      } else if (key == "templates") {
        if (!value.is_array()) Fail(f + ": templates: expected a list of objects");
        for (const auto& t : value) {
          if (!t.is_object() || !t.contains("name") || !t["name"].is_string())
            Fail(f + ": templates: every template needs a \"name\"");
          const std::string name = t["name"].get<std::string>();
          // Unique across all files of this load and the world, so a {"$template": name} reference
          // has one meaning.
          if (templateSources_.count(name) || world_.FindTemplate(name))
            Fail(f + ": template " + Quote(name) + ": a template of that name exists already");
          templateSources_[name] = TemplateSource{t, f, 0, Json()};
          // The map sorts by name; this list keeps the order in which templates were collected,
          // and they are built in that order.
          templateOrder_.push_back(name);
        }
      } else if (key == "objects") {
        if (!value.is_array()) Fail(f + ": objects: expected a list of objects");
        for (const auto& o : value) objectSources_.emplace_back(o, f);
      } else {
        Fail(f + ": unknown section " + Quote(key));
      }
    }
  }

  void CollectAssets(const Json& assets, const std::string& f) {
    if (!assets.is_object()) Fail(f + ": assets: expected an object of asset kinds");
    // Checked first because the loop below walks the registered kinds and would pass over a
    // misspelt one in silence.
    for (const auto& [kindName, entries] : assets.items())
      if (!world_.assets().FindKind(kindName))
        Fail(f + ": assets: unknown asset kind " + Quote(kindName));
    // Kinds load in registration order, so materials can name the textures of the same file.
    for (const auto& kind : world_.assets().kinds()) {
      if (!assets.contains(kind.name)) continue;
      const Json& entries = assets[kind.name];
      if (!entries.is_object()) Fail(f + ": assets: " + kind.name + ": expected named assets");
      for (const auto& [name, desc] : entries.items()) {
        std::string error;
        AssetReader reader(*this);
        const std::string where = f + ": asset " + kind.name + "/" + name;
        context_ = where;
        std::shared_ptr<const void> asset;
        try {
          // When the world doesn't build content, a kind with a standIn makes its asset from the
          // name alone and desc isn't read. Kinds without one still go through their loader.
          if (!world_.assets().buildContent() && kind.standIn)
            asset = kind.standIn(name);
          else
            asset = kind.loader(name, desc, reader, error);
        } catch (const std::exception& e) {
          Fail(where + ": " + e.what());
        }
        if (!asset) Fail(where + ": " + (error.empty() ? "cannot be loaded" : error));
        // Staged at once, so that the assets loaded after it can find it through FindAsset.
        stagedAssets_.emplace_back(kind.type, name, asset);
      }
    }
  }

  void ResolveTemplates() {
    for (const auto& name : templateOrder_) Resolve(name, {});
  }

  // Merges the base first, then the template's own keys over it, and keeps the result, so a base
  // shared by many templates is merged once. chain holds the names from the first request to this
  // one and is passed by value, so each call adds to its own copy.
  const Json& Resolve(const std::string& name, std::vector<std::string> chain) {
    auto& t = templateSources_.at(name);
    context_ = t.file + ": template " + Quote(name);
    chain.push_back(name);
    // Bounds the recursion: the 101st nested call fails. It comes before the cycle test, so a
    // cycle longer than the limit is reported as too deep.
    if (chain.size() > kMaxObjectDepth)
      Fail(t.file + ": template " + Quote(chain.front()) + ": field 'base': more than " +
           std::to_string(kMaxObjectDepth) + " templates based on one another");
    if (t.state == 2) return t.merged;
    if (t.state == 1) {
      // For A based on B and B based on A, the chain reads A -> B -> A.
      std::string cycle;
      for (const auto& c : chain) cycle += (cycle.empty() ? "" : " -> ") + c;
      Fail(t.file + ": template " + Quote(chain.front()) +
           ": field 'base': cycle of template bases: " + cycle);
    }
    // Set before the recursion, or a cycle would go unnoticed until the depth limit.
    t.state = 1;
    if (t.json.contains("base")) {
      const Json& base = t.json["base"];
      if (!base.is_string())
        Fail(t.file + ": template " + Quote(name) + ": field 'base': expected a template name");
      const std::string baseName = base.get<std::string>();
      // A base has to be among the templates of this load. One already in the world is a built
      // object, with no JSON here to merge.
      if (!templateSources_.count(baseName))
        Fail(t.file + ": template " + Quote(name) + ": field 'base': no template named " +
             Quote(baseName));
      const Json baseJson = Resolve(baseName, chain);
      t.merged = MergeObject(baseJson, t.json);
      t.merged["name"] = name;
    } else {
      t.merged = t.json;
    }
    t.state = 2;
    return t.merged;
  }

  // Makes an object and its subtree and returns it unlinked; the caller sets the parent. Component
  // fields aren't read here but queued in pending_. Messages use the path passed down, because the
  // object can't yet work out its own from its parents.
  std::unique_ptr<GameObject> Build(const Json& j, const std::string& file, bool isTemplate,
                                    GameObject* root, const std::string& parentPath,
                                    size_t depth = 1) {
    if (!j.is_object())
      Fail(file + ": " + (parentPath.empty() ? "objects" : Quote(parentPath)) +
           ": expected an object");
    if (!j.contains("name") || !j["name"].is_string())
      Fail(file + ": " +
           (parentPath.empty() ? std::string("an object") : "a child of " + Quote(parentPath)) +
           " has no \"name\"");
    const std::string name = j["name"].get<std::string>();
    const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    const std::string where = file + ": object " + Quote(path);
    context_ = where;
    // The root has depth 1, so the hundredth level is the last allowed. Checked before the object
    // is made.
    if (depth > kMaxObjectDepth)
      Fail(where + ": field 'children': objects nested deeper than " +
           std::to_string(kMaxObjectDepth) + " levels");
    auto o = world_.NewObject(name);
    o->isTemplate_ = isTemplate;
    // Only the top call gets null; all objects below it share that root.
    if (!root) root = o.get();
    for (const auto& [key, v] : j.items()) {
      std::string err;
      if (key == "name") continue;
      context_ = where + ": field " + Quote(key);
      if (key == "base" && isTemplate && parentPath.empty()) continue;
      if (key == "tag") {
        if (!v.is_string()) Fail(where + ": field 'tag': expected a string");
        o->tag_ = v.get<std::string>();
      } else if (key == "active") {
        if (!v.is_boolean()) Fail(where + ": field 'active': expected true or false");
        o->activeSelf_ = v.get<bool>();
        o->HierarchyChanged();
      } else if (key == "position" || key == "rotation" || key == "scale") {
        float x[3];
        if (!detail::ReadFloats(v, x, 3, err)) Fail(where + ": field " + Quote(key) + ": " + err);
        const Vec3 vec(x[0], x[1], x[2]);
        if (key == "position") o->transform_.SetLocalPosition(vec);
        if (key == "rotation") o->transform_.SetLocalRotation(Euler(vec));
        if (key == "scale") o->transform_.SetLocalScale(vec);
      } else if (key == "components") {
        if (!v.is_array()) Fail(where + ": field 'components': expected a list");
        for (const auto& c : v) {
          if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
            Fail(where + ": every component needs a \"type\"");
          const std::string type = c["type"].get<std::string>();
          auto comp = ComponentRegistry::Global().Create(type);
          if (!comp) Fail(where + ": component " + Quote(type) + ": unknown component class");
          comp->owner_ = o.get();
          // Queued before the move on the next line, which leaves comp null.
          pending_.push_back(Pending{comp.get(), c, file, root, isTemplate});
          o->components_.push_back(std::move(comp));
        }
      } else if (key == "children") {
        if (!v.is_array()) Fail(where + ": field 'children': expected a list");
        for (const auto& c : v) {
          auto child = Build(c, file, isTemplate, root, path, depth + 1);
          child->SetParentLink(o.get());
          o->children_.push_back(std::move(child));
        }
      } else {
        // A "base" on a scene object ends here too, since only templates have bases.
        Fail(where + ": unknown field " + Quote(key));
      }
    }
    return o;
  }

  // Two passes: all components are filled before any is validated, so Validate can look at the
  // fields of other components whatever their order in the file. A field the scene doesn't mention
  // isn't touched and keeps the value its constructor gave it.
  void ReadAllFields() {
    for (const auto& p : pending_) {
      const std::string where = p.file + ": object " + Quote(p.component->gameObject()->Path()) +
                                ": component " + Quote(p.json["type"].get<std::string>());
      FieldList fields;
      p.component->DeclareFields(fields);
      Reader reader(*this, p);
      for (const auto& [key, v] : p.json.items()) {
        if (key == "type") continue;
        const auto* e = fields.Find(key);
        if (!e) Fail(where + ": field " + Quote(key) + ": unknown field");
        if (e->kind == FieldKind::Runtime)
          Fail(where + ": field " + Quote(key) + ": set at run time, not in the scene");
        std::string err;
        context_ = where + ": field " + Quote(key);
        bool read = false;
        try {
          read = e->ops->fromJson(e->member, v, reader, err);
        } catch (const std::exception& ex) {
          // read is still false after an exception, so it is reported below with the field's place
          // like any other bad value.
          err = ex.what();
        }
        if (!read) Fail(context_ + ": " + err);
      }
    }
    for (const auto& p : pending_) {
      context_ = p.file + ": object " + Quote(p.component->gameObject()->Path()) + ": component " +
                 Quote(p.json["type"].get<std::string>());
      const std::string problem = p.component->Validate();
      if (!problem.empty())
        Fail(p.file + ": object " + Quote(p.component->gameObject()->Path()) + ": component " +
             Quote(p.json["type"].get<std::string>()) + ": " + problem);
    }
  }

  World& world_;
  // Where the load is, for a failure no check above foresaw.
  std::string context_;
  std::set<fs::path> visited_;
  std::map<std::string, TemplateSource> templateSources_;
  std::vector<std::string> templateOrder_;
  std::vector<std::pair<Json, std::string>> objectSources_;
  // The staged lists own their contents until Load moves or adds them to the world; after a
  // failure they go with the loader.
  std::vector<std::tuple<std::type_index, std::string, std::shared_ptr<const void>>> stagedAssets_;
  std::vector<std::unique_ptr<GameObject>> stagedTemplates_;
  std::vector<std::unique_ptr<GameObject>> stagedRoots_;
  std::vector<Pending> pending_;
};

std::optional<std::string> LoadSceneFile(World& world, const fs::path& file) {
  Json scene;
  try {
    // This read happens outside Load, so its LoadError needs a handler of its own.
    scene = SceneLoader::ReadJsonFile(file);
  } catch (const LoadError& e) {
    return e.message;
  }
  return SceneLoader(world).Load(scene, file);
}

std::optional<std::string> LoadSceneJson(World& world, const Json& scene,
                                         const fs::path& fileName) {
  // fileName isn't opened here, but Collect enters it as visited, so an include that leads back to
  // it adds nothing.
  return SceneLoader(world).Load(scene, fileName);
}

}  // namespace fw
