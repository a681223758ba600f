#pragma once
// The runner's `dump`: an object's state as one JSON object, built from the components' field
// lists — active flags, transform, and every field of every component.
#include "platform/core/fields.h"

namespace fw {

class GameObject;

Json DumpObject(const GameObject& object);

}  // namespace fw
