/*
 * Keeps assets keyed by type and name, and a list of the kinds that can be loaded, searched
 * linearly.
 */
#include "platform/core/assets.h"

namespace fw {

std::shared_ptr<const void> AssetLibrary::Get(std::type_index type, std::string_view name) const {
  auto it = assets_.find(std::pair<std::type_index, std::string>(type, std::string(name)));
  return it == assets_.end() ? nullptr : it->second;
}

void AssetLibrary::RegisterKind(std::string kind, std::type_index type, Loader loader) {
  for (auto& k : kinds_) {
    if (k.name == kind) {
      k.type = type;
      k.loader = std::move(loader);
      return;
    }
  }
  kinds_.push_back(Kind{std::move(kind), type, std::move(loader), {}});
}

// Does nothing for an unknown name, so the kind must be registered first.
void AssetLibrary::SetStandIn(std::string_view kind, StandIn standIn) {
  for (auto& k : kinds_) {
    if (k.name == kind) {
      k.standIn = std::move(standIn);
      return;
    }
  }
}

// The pointer aims into kinds_, so a later RegisterKind that adds a kind may invalidate it.
const AssetLibrary::Kind* AssetLibrary::FindKind(std::string_view kind) const {
  for (const auto& k : kinds_)
    if (k.name == kind) return &k;
  return nullptr;
}

std::string AssetLibrary::KindOf(std::type_index type) const {
  for (const auto& k : kinds_)
    if (k.type == type) return k.name;
  return {};
}

}  // namespace fw
