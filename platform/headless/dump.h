#pragma once
// The runner's `dump`: an object's state as one JSON object, built from the components' field
// lists — active flags, transform, and every field of every component — plus read-only state
// that no field declares: the frame number, the children's names, and per component a "state"
// object where there is one (audio source: playing, time; particle system: live particle count,
// playing, emitting; mesh renderer: the drawn materials' texture offset and scale).
//
// Script paths: "Name" or "Root/Child/Grandchild"; a part "Name#N" is the N-th object of that
// name among its siblings, counted from 0 like child indices ("Tubes/Tube#3" is the fourth
// child named Tube). An object whose own name holds the '#' is found by that name first.
#include <string_view>

#include "platform/core/fields.h"

namespace fw {

class GameObject;
class World;

Json DumpObject(const GameObject& object);

// The object at a script path, or null.
GameObject* FindScriptPath(const World& world, std::string_view path);

}  // namespace fw
