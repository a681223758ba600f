#pragma once
// Named assets (clips, pictures, meshes) shared by the objects that use them. Services register
// the kinds they understand, with a loader for the scene file's "assets" section:
//
//   "assets": { "clips": { "boom": { ...recipe... } }, "meshes": { "tube": {...} } }
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/fields.h"

namespace fw {

class AssetLibrary {
 public:
  // Builds an asset of a kind from its JSON description; on failure returns null and sets error.
  // `reader` resolves references to assets loaded before it (kinds load in registration order).
  using Loader = std::function<std::shared_ptr<const void>(
      const std::string& name, const Json& description, FieldReader& reader, std::string& error)>;
  // A cheap asset in place of a costly build (see SetBuildContent).
  using StandIn = std::function<std::shared_ptr<const void>(const std::string& name)>;

  template <class T>
  void Add(std::string name, std::shared_ptr<const T> asset) {
    assets_[{std::type_index(typeid(T)), std::move(name)}] = std::move(asset);
  }
  template <class T>
  Asset<T> Get(std::string_view name) const {
    return std::static_pointer_cast<const T>(Get(typeid(T), name));
  }
  std::shared_ptr<const void> Get(std::type_index type, std::string_view name) const;
  void Add(std::type_index type, std::string name, std::shared_ptr<const void> asset) {
    assets_[{type, std::move(name)}] = std::move(asset);
  }

  template <class T>
  void RegisterKind(std::string kind, Loader loader) {
    RegisterKind(std::move(kind), typeid(T), std::move(loader));
  }
  void RegisterKind(std::string kind, std::type_index type, Loader loader);
  struct Kind {
    std::string name;
    std::type_index type;
    Loader loader;
    StandIn standIn;  // may be empty
  };
  // In registration order.
  const std::vector<Kind>& kinds() const { return kinds_; }
  const Kind* FindKind(std::string_view kind) const;
  // The kind name that loads this type ("clips"), or "" when none is registered.
  std::string KindOf(std::type_index type) const;

  // Off: kinds with a stand-in get it instead of their loader's costly build (clips are silent,
  // not synthesised), for loads that only check scenes (the fuzz targets).
  void SetBuildContent(bool build) { buildContent_ = build; }
  bool buildContent() const { return buildContent_; }
  void SetStandIn(std::string_view kind, StandIn standIn);

 private:
  std::map<std::pair<std::type_index, std::string>, std::shared_ptr<const void>, std::less<>>
      assets_;
  std::vector<Kind> kinds_;
  bool buildContent_ = true;
};

}  // namespace fw
