/*
 * Checks the mesh builders for the box, cylinder, cone, sphere and plane. Shapes() supplies one
 * table of meshes with their expected bounds and triangle counts, and the general tests run over
 * it: array layout, outward winding and, for closed solids, matched edges. Further tests cover
 * what a table cannot express, such as exact normals, zero-sized shapes and the bounds of an empty
 * mesh. Winding is judged through FaceNormal, so its order of corners defines which side is the
 * front.
 */
#include "platform/render/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace fw {
namespace {

struct Shape {
  std::string label;
  Mesh mesh;
  Vec3 boundsMin, boundsMax;
  size_t triangles;
  bool closed;  // a convex solid around `inside`
  Vec3 inside;  // a point strictly inside the solid
};

// Triangle counts follow from the segments: the cylinder has 12 * 2 on the side and 12 in each
// cap, 48 in all; the cone has 8 on the side and 8 in the base. A sphere of 16 by 8 has single
// triangles in its two polar rows and pairs in the six between: 2 * 16 + 6 * 32 = 224. The coarse
// sphere's equator is a triangle with corners 120 degrees apart, hence x from -0.5 to 1 and z up
// to 0.866.
std::vector<Shape> Shapes() {
  return {
      {"box", MakeBox({2, 4, 6}), {-1, -2, -3}, {1, 2, 3}, 12, true, {0, 0, 0}},
      {"cylinder", MakeCylinder(1, 3, 12), {-1, 0, -1}, {1, 3, 1}, 48, true, {0, 1.5f, 0}},
      {"cone", MakeCone(2, 5, 8), {-2, 0, -2}, {2, 5, 2}, 16, true, {0, 1, 0}},
      {"sphere", MakeSphere(1.5f, 16, 8), Vec3(-1.5f), Vec3(1.5f), 2 * 16 * 7, true, {}},
      {"coarse sphere", MakeSphere(1, 3, 2), {-0.5f, -1, -0.866f}, {1, 1, 0.866f}, 6, true, {}},
      {"plane", MakePlane(4, 2), {-2, 0, -1}, {2, 0, 1}, 2, false, {}},
  };
}

::testing::AssertionResult Near(Vec3 got, Vec3 want, float tol) {
  // A NaN distance compares false and therefore fails.
  if (glm::distance(got, want) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x << ", "
         << want.y << ", " << want.z << ")";
}

// Left unnormalised: the length is twice the triangle's area, so a degenerate triangle shows up as
// near zero, and swapping two corners flips the sign.
Vec3 FaceNormal(const Mesh& m, size_t t) {
  const Vec3 a = m.positions[m.indices[3 * t]];
  const Vec3 b = m.positions[m.indices[3 * t + 1]];
  const Vec3 c = m.positions[m.indices[3 * t + 2]];
  return glm::cross(b - a, c - a);
}

TEST(MeshTest, LayoutAndBounds) {
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(s.label);
    const Mesh& m = s.mesh;
    EXPECT_FALSE(m.name.empty());
    EXPECT_EQ(m.normals.size(), m.positions.size());
    EXPECT_EQ(m.uvs.size(), m.positions.size());
    ASSERT_EQ(m.indices.size() % 3, 0u);
    EXPECT_EQ(m.TriangleCount(), s.triangles);
    // Fatal, because the tests use these indices to read positions.
    for (uint32_t i : m.indices) ASSERT_LT(i, m.positions.size());

    // The tolerance leaves room for the rounded 0.866 in the table; the loop below then holds each
    // vertex to the mesh's own bounds exactly.
    EXPECT_TRUE(Near(m.boundsMin, s.boundsMin, 1e-2f));
    EXPECT_TRUE(Near(m.boundsMax, s.boundsMax, 1e-2f));
    for (size_t i = 0; i < m.positions.size(); ++i) {
      const Vec3 p = m.positions[i];
      EXPECT_TRUE(glm::all(glm::greaterThanEqual(p, m.boundsMin)));
      EXPECT_TRUE(glm::all(glm::lessThanEqual(p, m.boundsMax)));
      EXPECT_NEAR(glm::length(m.normals[i]), 1.0f, 1e-5f) << "vertex " << i;
      EXPECT_TRUE(m.uvs[i].x >= 0 && m.uvs[i].x <= 1 && m.uvs[i].y >= 0 && m.uvs[i].y <= 1);
    }
  }
}

TEST(MeshTest, EveryTriangleFacesOutwards) {
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(s.label);
    const Mesh& m = s.mesh;
    for (size_t t = 0; t < m.TriangleCount(); ++t) {
      const Vec3 n = FaceNormal(m, t);
      ASSERT_GT(glm::length(n), 1e-6f) << "degenerate triangle " << t;
      Vec3 centroid(0);
      for (int k = 0; k < 3; ++k) {
        const uint32_t v = m.indices[3 * t + k];
        // Smooth normals differ from the face normal, so they need only lie on the same side, less
        // than 90 degrees away.
        EXPECT_GT(glm::dot(n, m.normals[v]), 0.0f) << "triangle " << t << " vertex " << v;
        centroid += m.positions[v] / 3.0f;
      }
      if (s.closed) {
        // In a convex solid the line from an inner point to a face leaves through its front. This
        // catches a face whose winding and normals are both reversed, which the check above would
        // pass.
        EXPECT_GT(glm::dot(n, centroid - s.inside), 0.0f) << "triangle " << t;
      }
    }
  }
}

// A closed surface wound one way has every edge once in each direction; a flipped triangle
// or a crack at a seam leaves an edge unmatched. Seam vertices are duplicated, so edges are
// matched by position.
TEST(MeshTest, ClosedShapesAreWatertightAndConsistentlyWound) {
  using Key = std::tuple<long, long, long>;
  // Rounding to thousandths gives seam duplicates with tiny float differences the same key:
  // 0.86602 and 0.86603 both become 866.
  auto key = [](Vec3 p) {
    return Key{std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(p.z * 1000)};
  };
  for (const Shape& s : Shapes()) {
    if (!s.closed) continue;
    SCOPED_TRACE(s.label);
    std::map<std::pair<Key, Key>, int> edges;
    const Mesh& m = s.mesh;
    for (size_t t = 0; t < m.TriangleCount(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const Vec3 a = m.positions[m.indices[3 * t + k]];
        const Vec3 b = m.positions[m.indices[3 * t + (k + 1) % 3]];
        // The pair is ordered, so a to b and b to a are counted separately.
        ++edges[{key(a), key(b)}];
      }
    }
    for (const auto& [edge, count] : edges) {
      EXPECT_EQ(count, 1) << "edge used twice in one direction";
      const auto reverse = edges.find({edge.second, edge.first});
      EXPECT_TRUE(reverse != edges.end() && reverse->second == 1) << "edge without its twin";
    }
  }
}

TEST(MeshTest, SphereNormalsPointFromTheCentre) {
  const Mesh m = MakeSphere(2, 10, 6);
  for (size_t i = 0; i < m.positions.size(); ++i) {
    EXPECT_NEAR(glm::length(m.positions[i]), 2.0f, 1e-5f);
    // The sphere is centred on the origin, so position divided by the radius is the exact unit
    // normal.
    EXPECT_TRUE(Near(m.normals[i], m.positions[i] / 2.0f, 1e-5f));
  }
}

// The side normals must stand square to the slant, not merely lean outwards.
TEST(MeshTest, ConeSideNormalsAreSquareToTheSlant) {
  const Mesh m = MakeCone(2, 5, 8);
  const Vec3 tip(0, 5, 0);
  int side = 0;
  for (size_t i = 0; i < m.positions.size(); ++i) {
    const Vec3 p = m.positions[i];
    // Keeps the side's vertices on the base rim: this drops the tip, the base cap with its
    // downward normals, and points near the axis.
    if (p.y != 0.0f || m.normals[i].y < 0.0f || glm::length(p) < 1.0f) continue;
    ++side;
    // At (2, 0, 0) the slant runs along (-2, 5, 0), and a normal along (5, 2, 0) gives -10 + 10 =
    // 0. A purely horizontal normal would give about -0.37.
    EXPECT_NEAR(glm::dot(m.normals[i], glm::normalize(tip - p)), 0.0f, 1e-5f) << "vertex " << i;
  }
  // Eight segments plus the repeated seam vertex. The count also keeps the test from passing when
  // the filter matches nothing.
  EXPECT_EQ(side, 9);
}

TEST(MeshTest, PlaneFacesUp) {
  const Mesh m = MakePlane(3, 1);
  for (Vec3 n : m.normals) EXPECT_EQ(n, kUp);
  for (size_t t = 0; t < m.TriangleCount(); ++t) EXPECT_GT(FaceNormal(m, t).y, 0.0f);
}

TEST(MeshTest, FlatShapesKeepUnitNormals) {
  // Zero sizes leave no edges to derive a normal from, and normalising a zero vector would give
  // NaN, which fails the length check below.
  for (const Mesh& m : {MakeBox(Vec3(0)), MakeCone(0, 0, 5), MakeCylinder(0, 0, 4),
                        MakeSphere(0, 4, 3), MakePlane(0, 0)}) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.boundsMin, Vec3(0));
    EXPECT_EQ(m.boundsMax, Vec3(0));
    for (Vec3 n : m.normals) EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f);
  }
}

TEST(MeshTest, RecalculateBoundsOfEmptyMeshIsZero) {
  Mesh m;
  // A stale value, so the test fails if an empty mesh makes the function return without writing.
  m.boundsMin = Vec3(5);
  RecalculateBounds(m);
  EXPECT_EQ(m.boundsMin, Vec3(0));
  EXPECT_EQ(m.boundsMax, Vec3(0));
}

}  // namespace
}  // namespace fw
