#pragma once
// Component classes by name, so that scene files can name them and clones can be made of the
// same class. Every component class that a scene file uses or that is cloned is registered once
// at start-up (RegisterEngineComponents, RegisterGameComponents).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "platform/core/object.h"

namespace fw {

class ComponentRegistry {
 public:
  static ComponentRegistry& Global();

  template <class T>
  void Add(std::string name) {
    Add(typeid(T), std::move(name), [] {
      auto c = std::make_unique<T>();
      NoteComponentClass(*c);
      return std::unique_ptr<Component>(std::move(c));
    });
  }
  void Add(std::type_index type, std::string name,
           std::function<std::unique_ptr<Component>()> factory);

  std::unique_ptr<Component> Create(std::string_view name) const;
  std::unique_ptr<Component> Create(std::type_index type) const;
  bool Has(std::string_view name) const;
  // Registered name, or "" if the type was never registered.
  std::string NameOf(std::type_index type) const;

 private:
  struct Entry {
    std::string name;
    std::function<std::unique_ptr<Component>()> factory;
  };
  std::map<std::string, std::type_index, std::less<>> byName_;
  std::unordered_map<std::type_index, Entry> byType_;
};

}  // namespace fw
