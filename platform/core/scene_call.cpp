/*
 * Holds a call as an object reference and strings, and finds the handler anew each time. Check and
 * Invoke take the same steps, component by class name and then method by name, so what passes
 * Check can run until the target or its components change.
 */
#include "platform/core/scene_call.h"

#include "platform/core/object.h"

namespace fw {
namespace {
Component* FindByName(GameObject* o, const std::string& type) {
  if (!o) return nullptr;
  for (const auto& c : o->components())
    if (c->TypeName() == type) return c.get();
  return nullptr;
}
}  // namespace

const MethodList::Fn* MethodList::Find(std::string_view name) const {
  for (const auto& m : methods_)
    if (name == m.name) return &m.fn;
  return nullptr;
}

void SceneCall::DeclareFields(FieldList& f) {
  f.Add("target", target);
  f.Add("component", component);
  f.Add("method", method);
  f.Add("argument", argument);
}

std::string SceneCall::Check() const {
  if (!target) return "the call has no target object";
  Component* c = FindByName(target.get(), component);
  if (!c) return "'" + target->Path() + "' has no component '" + component + "'";
  MethodList methods;
  c->DeclareMethods(methods);
  if (!methods.Find(method)) return "'" + component + "' has no press handler '" + method + "'";
  return {};
}

bool SceneCall::Invoke() const {
  Component* c = FindByName(target.get(), component);
  if (!c) return false;
  MethodList methods;
  c->DeclareMethods(methods);
  // fn points into the local list, so that list has to live until the handler returns.
  const MethodList::Fn* fn = methods.Find(method);
  if (!fn) return false;
  (*fn)(argument);
  return true;
}

}  // namespace fw
