#pragma once
// Calls bound in the scene file: a button's click bound to a public press handler of a
// behaviour ("ToMenu" of UIController), checked when the scene loads.
//
// Behaviours publish their press handlers once:
//   void UIController::DeclareMethods(fw::MethodList& m) {
//     m.Add("ToMenu", [this](const std::string&) { ToMenu(); });
//   }
// and the scene binds one:
//   "onClick": [{"target": {"$ref": "UI"}, "component": "UIController", "method": "ToMenu"}]
// An optional "argument" string is passed to the handler.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/fields.h"

namespace fw {

class MethodList {
 public:
  using Fn = std::function<void(const std::string& argument)>;
  void Add(const char* name, Fn fn) { methods_.push_back({name, std::move(fn)}); }
  const Fn* Find(std::string_view name) const;

 private:
  struct Entry {
    const char* name;
    Fn fn;
  };
  std::vector<Entry> methods_;
};

struct SceneCall {
  Ref<GameObject> target;
  std::string component;  // registered class name
  std::string method;
  std::string argument;

  void DeclareFields(FieldList& f);
  // Empty when the call can be made; otherwise what is wrong with it.
  std::string Check() const;
  // Runs the handler; false (and nothing run) when the target or method is gone.
  bool Invoke() const;
};

}  // namespace fw
