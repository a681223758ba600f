#pragma once
// Scene files: the authored scene and its templates as JSON, read through the components' field
// lists. A bad file stops the load with one message naming file, object, component and field;
// the world is left as it was (never half-built).
//
// {
//   "include":   ["fireworks/rockets.json"],            // more files with the same sections
//   "assets":    { "clips": { "boom": {...} } },         // by kind, as services register them
//   "templates": [ { "name": "Rocket", "base": "RocketBase", ...object... } ],
//   "objects":   [ ...object... ]
// }
//
// An object: { "name": "Pad", "tag": "Pyro", "active": true, "position": [0, 0, 0],
//              "rotation": [0, 90, 0] (Euler degrees), "scale": [1, 1, 1],
//              "components": [ { "type": "Rocket", "speed": 12 } ], "children": [ ... ] }
//
// References: {"$ref": "Canvas/Menu"} is a path from a scene root object ("/" prefix allowed);
// inside a template a path without "/" is relative to the template's root ("." is the root
// itself). {"$template": "Rocket", "path": "FIT"} names a template (or an object inside it).
// A component reference names the object; its first component of the field's class is taken.
//
// A template with a "base" starts as a copy of its base and applies its own keys on top:
// plain keys replace, "components" merge by "type" (the n-th of a type with "type": "X#n"),
// "children" merge by "name" (unknown names are added).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/fields.h"

namespace fw {

class World;

// Bounds that keep the loader's recursion shallow, far above any scene of ours (the authored one
// nests JSON about a dozen levels and objects five): arrays and objects in one file, and
// objects inside objects (also the length of a chain of template bases).
constexpr size_t kMaxSceneNesting = 1000;
constexpr size_t kMaxObjectDepth = 100;

// Loads a scene file into the world (added to what it holds). Returns the error, if any.
std::optional<std::string> LoadSceneFile(World& world, const std::filesystem::path& file);
// The same for JSON already in memory; `fileName` names it in messages and anchors includes.
std::optional<std::string> LoadSceneJson(World& world, const Json& scene,
                                         const std::filesystem::path& fileName);

}  // namespace fw
