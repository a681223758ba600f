/*
 * Builds the shapes in plain memory by appending vertices and index triples to a Mesh that is
 * returned by value. The Make functions first force their sizes non-negative, then emit faces or
 * sides, and finish with RecalculateBounds, which has to come after the last vertex. Indices are
 * absolute positions in the vertex arrays, so code that appends to a mesh already holding vertices
 * must note the count first. The cylinder and cone lay down their sides from index 0 and only then
 * add discs through AddCap.
 */
#include "platform/render/mesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace fw {
namespace {
constexpr float kTwoPi = 2.0f * kPi;

// Pushing to the three arrays together keeps one normal and one uv per position. The returned
// index is the vertex count before the call, so the first vertex of a mesh gets 0.
uint32_t AddVertex(Mesh& m, Vec3 position, Vec3 normal, Vec2 uv) {
  m.positions.push_back(position);
  m.normals.push_back(normal);
  m.uvs.push_back(uv);
  return static_cast<uint32_t>(m.positions.size() - 1);
}

void AddTriangle(Mesh& m, uint32_t a, uint32_t b, uint32_t c) {
  m.indices.insert(m.indices.end(), {a, b, c});
}

// Direction around the y axis; increasing angle turns +x towards +z.
Vec3 Around(float angle) { return Vec3(std::cos(angle), 0.0f, std::sin(angle)); }

// A flat disc at height y facing +y (up) or -y, fanned from its centre.
void AddCap(Mesh& m, float radius, float y, int segments, bool up) {
  const Vec3 normal = up ? kUp : -kUp;
  const uint32_t centre = AddVertex(m, Vec3(0.0f, y, 0.0f), normal, Vec2(0.5f));
  // Taken after the centre is added: in an empty mesh the centre is 0 and the rim starts at 1.
  const uint32_t first = static_cast<uint32_t>(m.positions.size());
  // The loop runs to segments inclusive, so a last rim vertex lies on the first one and the fan
  // below can use first + i + 1 without wrapping round.
  for (int i = 0; i <= segments; ++i) {
    const Vec3 d = Around(kTwoPi * static_cast<float>(i) / static_cast<float>(segments));
    AddVertex(m, d * radius + Vec3(0.0f, y, 0.0f), normal,
              Vec2(0.5f + 0.5f * d.x, 0.5f + 0.5f * d.z));
  }
  for (int i = 0; i < segments; ++i) {
    const uint32_t a = first + static_cast<uint32_t>(i), b = a + 1;
    // Angles turn +x towards +z, and cross(+x, +z) is -y, so centre, a, b faces down. The upper
    // disc has to swap a and b to face along its normal.
    if (up)
      AddTriangle(m, centre, b, a);
    else
      AddTriangle(m, centre, a, b);
  }
}
}  // namespace

void RecalculateBounds(Mesh& mesh) {
  // front() below needs at least one position.
  if (mesh.positions.empty()) {
    mesh.boundsMin = mesh.boundsMax = Vec3(0.0f);
    return;
  }
  // Starting from a real vertex instead of zero keeps the origin out of the box: positions with y
  // from 2 to 3 give a minimum of 2, not 0.
  mesh.boundsMin = mesh.boundsMax = mesh.positions.front();
  for (const Vec3& p : mesh.positions) {
    mesh.boundsMin = glm::min(mesh.boundsMin, p);
    mesh.boundsMax = glm::max(mesh.boundsMax, p);
  }
}

Mesh MakeBox(Vec3 size) {
  assert(size.x >= 0.0f && size.y >= 0.0f && size.z >= 0.0f && "MakeBox: negative size");
  // A negative extent on one axis would mirror the corners and turn the triangles inward, hence
  // the absolute value.
  const Vec3 half = glm::abs(size) * 0.5f;
  Mesh m;
  m.name = "Box";
  // Each face: its normal n and an "up" axis v; u = cross(v, n) so that cross(u, v) = n.
  const Vec3 faces[6][2] = {
      {kRight, kUp},    {-kRight, kUp},   {kForward, kUp},
      {-kForward, kUp}, {kUp, -kForward}, {-kUp, kForward},
  };
  for (const auto& face : faces) {
    const Vec3 n = face[0], v = face[1], u = glm::cross(v, n);
    const float su[4] = {-1, 1, 1, -1};
    const float sv[4] = {-1, -1, 1, 1};
    // Faces share no vertices because their normals differ, so a box has 24 vertices and 36
    // indices.
    const uint32_t base = static_cast<uint32_t>(m.positions.size());
    for (int k = 0; k < 4; ++k) {
      // n, u and v are perpendicular unit axes, so the sum has components of 1 or -1 and the
      // product with half lands on a corner. With size (2, 4, 6), half is (1, 2, 3) and the signs
      // (1, -1, 1) give (1, -2, 3).
      AddVertex(m, (n + su[k] * u + sv[k] * v) * half, n,
                Vec2(0.5f + 0.5f * su[k], 0.5f + 0.5f * sv[k]));
    }
    AddTriangle(m, base, base + 1, base + 2);
    AddTriangle(m, base, base + 2, base + 3);
  }
  RecalculateBounds(m);
  return m;
}

Mesh MakeCylinder(float radius, float height, int segments) {
  assert(radius >= 0.0f && height >= 0.0f && "MakeCylinder: negative size");
  assert(segments >= 3 && "MakeCylinder: needs at least 3 segments");
  radius = std::abs(radius);
  height = std::abs(height);
  segments = std::max(segments, 3);
  Mesh m;
  m.name = "Cylinder";
  // The extra column repeats the first position but carries u = 1. Reusing column 0 would run the
  // texture backwards across the last segment.
  for (int i = 0; i <= segments; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(segments);
    const Vec3 d = Around(kTwoPi * u);
    AddVertex(m, d * radius, d, Vec2(u, 0.0f));
    AddVertex(m, d * radius + Vec3(0.0f, height, 0.0f), d, Vec2(u, 1.0f));
  }
  for (int i = 0; i < segments; ++i) {
    // Vertices alternate bottom and top, so column i starts at 2 * i: segment 1 uses b0 = 2, t0 =
    // 3, b1 = 4 and t1 = 5.
    const uint32_t b0 = static_cast<uint32_t>(2 * i), t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
    AddTriangle(m, b0, t0, b1);
    AddTriangle(m, b1, t0, t1);
  }
  AddCap(m, radius, height, segments, true);
  AddCap(m, radius, 0.0f, segments, false);
  RecalculateBounds(m);
  return m;
}

Mesh MakeCone(float radius, float height, int segments) {
  assert(radius >= 0.0f && height >= 0.0f && "MakeCone: negative size");
  assert(segments >= 3 && "MakeCone: needs at least 3 segments");
  radius = std::abs(radius);
  height = std::abs(height);
  segments = std::max(segments, 3);
  Mesh m;
  m.name = "Cone";
  // The side's normal leans up by the slope; a flat (zero-size) cone just faces up.
  auto slant = [&](float angle) {
    // The side runs inward by radius while it climbs by height, so height outward plus radius
    // upward is perpendicular to it. Radius 3 and height 4 give a normal 0.8 outward and 0.6 up.
    const Vec3 n = SafeNormalize(Around(angle) * height + kUp * radius);
    return n == Vec3(0.0f) ? kUp : n;
  };
  const Vec3 tip(0.0f, height, 0.0f);
  for (int i = 0; i <= segments; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(segments);
    AddVertex(m, Around(kTwoPi * u) * radius, slant(kTwoPi * u), Vec2(u, 0.0f));
  }
  // One tip vertex per segment, with the normal of the segment's middle.
  for (int i = 0; i < segments; ++i) {
    const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(segments);
    // Tip vertices follow the segments + 1 rim vertices, so the rim keeps indices 0 to segments
    // and the triangle below can use i and i + 1 directly.
    const uint32_t t = AddVertex(m, tip, slant(kTwoPi * u), Vec2(u, 1.0f));
    AddTriangle(m, static_cast<uint32_t>(i), t, static_cast<uint32_t>(i + 1));
  }
  AddCap(m, radius, 0.0f, segments, false);
  RecalculateBounds(m);
  return m;
}

Mesh MakeSphere(float radius, int segments, int rings) {
  assert(radius >= 0.0f && "MakeSphere: negative radius");
  assert(segments >= 3 && rings >= 2 && "MakeSphere: needs 3 segments and 2 rings");
  radius = std::abs(radius);
  segments = std::max(segments, 3);
  // With one ring, both pole tests in the index loop would hold at once and no triangle would be
  // left.
  rings = std::max(rings, 2);
  Mesh m;
  m.name = "Sphere";
  // Ring 0 is the north pole (+y), ring `rings` the south pole.
  for (int i = 0; i <= rings; ++i) {
    const float v = static_cast<float>(i) / static_cast<float>(rings);
    const float theta = kPi * v;
    for (int j = 0; j <= segments; ++j) {
      const float u = static_cast<float>(j) / static_cast<float>(segments);
      const Vec3 around = Around(kTwoPi * u);
      const Vec3 n(std::sin(theta) * around.x, std::cos(theta), std::sin(theta) * around.z);
      // On a sphere about the origin the unit normal is also the direction of the vertex. The v
      // coordinate is flipped so that the north pole gets 1.
      AddVertex(m, n * radius, n, Vec2(u, 1.0f - v));
    }
  }
  const uint32_t row = static_cast<uint32_t>(segments + 1);
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      // A row is segments + 1 long because of the seam column. With 4 segments, row is 5, and the
      // quad at i = 1, j = 2 has a = 7, b = 8, c = 12 and d = 13.
      const uint32_t a = static_cast<uint32_t>(i) * row + static_cast<uint32_t>(j);
      const uint32_t b = a + 1, c = a + row, d = c + 1;
      // The pole rows collapse to a point; leave out the zero-area half of their quads.
      if (i != 0) AddTriangle(m, a, b, c);
      if (i != rings - 1) AddTriangle(m, b, d, c);
    }
  }
  RecalculateBounds(m);
  return m;
}

Mesh MakePlane(float width, float depth) {
  assert(width >= 0.0f && depth >= 0.0f && "MakePlane: negative size");
  const float hx = std::abs(width) * 0.5f;
  const float hz = std::abs(depth) * 0.5f;
  Mesh m;
  m.name = "Plane";
  // Walking -z..+z then +x keeps cross(b - a, c - a) on +y.
  const uint32_t a = AddVertex(m, Vec3(-hx, 0.0f, -hz), kUp, Vec2(0.0f, 0.0f));
  const uint32_t b = AddVertex(m, Vec3(-hx, 0.0f, hz), kUp, Vec2(0.0f, 1.0f));
  const uint32_t c = AddVertex(m, Vec3(hx, 0.0f, hz), kUp, Vec2(1.0f, 1.0f));
  const uint32_t d = AddVertex(m, Vec3(hx, 0.0f, -hz), kUp, Vec2(1.0f, 0.0f));
  // Both triangles share the diagonal from a to c, so four vertices are enough.
  AddTriangle(m, a, b, c);
  AddTriangle(m, a, c, d);
  RecalculateBounds(m);
  return m;
}

}  // namespace fw
