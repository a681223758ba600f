/*
 * Keeps two maps in step, name to type and type to entry, so creating by name is a lookup of the
 * type followed by creation by type. An unknown name or type gives null, never an exception.
 */
#include "platform/core/registry.h"

#include <cassert>

#include "platform/core/object.h"

namespace fw {

ComponentRegistry& ComponentRegistry::Global() {
  static ComponentRegistry registry;
  return registry;
}

void ComponentRegistry::Add(std::type_index type, std::string name,
                            std::function<std::unique_ptr<Component>()> factory) {
  auto existing = byName_.find(name);
  assert((existing == byName_.end() || existing->second == type) &&
         "two component classes registered under one name");
  // With assertions compiled out, a name held by another class stays with it and the second
  // registration leaves both maps as they were.
  if (existing != byName_.end() && existing->second != type) return;
  byName_.insert_or_assign(name, type);
  // byName_ has copied the name by now, so it can be moved here.
  byType_.insert_or_assign(type, Entry{std::move(name), std::move(factory)});
}

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : Create(it->second);
}

std::unique_ptr<Component> ComponentRegistry::Create(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second.factory();
}

bool ComponentRegistry::Has(std::string_view name) const { return byName_.count(name) > 0; }

std::string ComponentRegistry::NameOf(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? std::string() : it->second.name;
}

}  // namespace fw
