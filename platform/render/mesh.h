#pragma once
// Procedural meshes as plain data: positions, normals, uvs and a triangle list, with no GPU
// state. The renderer uploads them; colliders and tests read them directly.
//
// Shapes are built around the origin in scene units:
//   - box, sphere: centred on the origin;
//   - plane: centred on the origin in the xz plane, facing +y;
//   - cylinder, cone: the axis is +y, the base disc lies at y = 0 and the top (or the cone's
//     tip) at y = height.
//
// Winding: for every triangle (a, b, c), cross(b - a, c - a) points out of the surface, along
// the vertex normals. In our left-handed scene (+z into the screen) that is clockwise as seen
// from outside, so a GL renderer that culls back faces sets glFrontFace(GL_CW).
//
// Vertices on a seam or a hard edge are duplicated so each carries its own normal and uv.
// Negative sizes and too few segments are programmer errors (asserted); release builds use the
// absolute size and the minimum segment count so the mesh stays valid.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace fw {

struct Mesh {
  std::string name;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;      // unit length, one per position
  std::vector<Vec2> uvs;          // one per position, in [0, 1]
  std::vector<uint32_t> indices;  // three per triangle
  Vec3 boundsMin{0.0f};
  Vec3 boundsMax{0.0f};

  size_t TriangleCount() const { return indices.size() / 3; }
};

// Sets boundsMin/boundsMax from the positions (both zero for an empty mesh).
void RecalculateBounds(Mesh& mesh);

// Six faces of 2 triangles; `size` is the full extent on each axis.
Mesh MakeBox(Vec3 size);
// Open-ended tube plus both caps; segments >= 3.
Mesh MakeCylinder(float radius, float height, int segments);
// Slanted side plus the base cap; segments >= 3.
Mesh MakeCone(float radius, float height, int segments);
// Latitude/longitude sphere: segments around y (>= 3), rings from pole to pole (>= 2).
Mesh MakeSphere(float radius, int segments, int rings);
// One quad in the xz plane, normal +y; width along x, depth along z.
Mesh MakePlane(float width, float depth);

}  // namespace fw
