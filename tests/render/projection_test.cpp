/*
 * Checks the camera maths by playing its functions against each other: WorldToScreen against
 * hand-worked pixels, ScreenPointToRay as its inverse, and the GL view and projection matrices
 * against WorldToScreen. Most tests run over three camera poses and build their points from the
 * pose's own forward, up and right, so the expected result is the same for each. Screen positions
 * are in pixels from the bottom left, with z holding the depth along the camera's forward axis.
 * The last test feeds in degenerate lenses, screens and points, which must still give finite
 * results.
 */
#include "platform/render/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fw {
namespace {

::testing::AssertionResult Near(Vec3 got, Vec3 want, float tol) {
  if (IsFinite(got) && glm::distance(got, want) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x << ", "
         << want.y << ", " << want.z << ")";
}

struct Camera {
  std::string label;
  Pose pose;
};

// Identity first; the others are placed and turned so that a missing rotation or translation
// in any function shows up.
class ProjectionTest : public ::testing::Test {
 protected:
  // The centre, 400 by 300, is written out as numbers in the tests below, so changing the size
  // means changing those too.
  const Vec2 screen{800, 600};
  // The defaults are part of the expectations: a vertical field of view of 60 degrees, a near
  // plane closer than 0.5 and a far plane beyond 900, the depths used in PointsInFront.
  const Lens lens{};
  const std::vector<Camera> cameras = {
      {"identity", Pose{}},
      {"pitched and turned", Pose{{3, 2, -10}, Euler(15, 30, 0), Vec3(1)}},
      {"rolled and scaled", Pose{{-4, 7, 1}, Euler(-20, 200, 35), Vec3(3)}},
  };

  // Only the rotation is used, so these stay unit vectors even for the camera with scale 3; the
  // tests thereby require that scale does not affect the projection.
  static Vec3 Forward(const Pose& p) { return p.rotation * kForward; }
  static Vec3 Up(const Pose& p) { return p.rotation * kUp; }
  static Vec3 Right(const Pose& p) { return p.rotation * kRight; }

  // Points in front of the camera, near and far, off to every side.
  std::vector<Vec3> PointsInFront(const Pose& p) const {
    std::vector<Vec3> points;
    // The sideways offset grows with the depth, so each direction is tried at four distances. The
    // largest upward slope, 0.5, stays below tan(30°), about 0.577, which keeps the points on
    // screen.
    for (float d : {0.5f, 5.0f, 80.0f, 900.0f})
      for (float sx : {-0.4f, 0.0f, 0.3f})
        for (float sy : {-0.3f, 0.0f, 0.5f})
          points.push_back(p.position + Forward(p) * d + Right(p) * (sx * d) + Up(p) * (sy * d));
    return points;
  }
};

TEST_F(ProjectionTest, StraightAheadLandsInTheCentre) {
  for (const Camera& c : cameras) {
    SCOPED_TRACE(c.label);
    const Vec3 s = WorldToScreen(c.pose, lens, screen, c.pose.position + Forward(c.pose) * 12.0f);
    EXPECT_TRUE(Near(s, {400, 300, 12}, 1e-3f));
  }
}

TEST_F(ProjectionTest, UpAndRightLandUpAndRight) {
  for (const Camera& c : cameras) {
    SCOPED_TRACE(c.label);
    const Pose& p = c.pose;
    const Vec3 s =
        WorldToScreen(p, lens, screen, p.position + Forward(p) * 10.0f + Right(p) + Up(p));
    EXPECT_GT(s.x, 400.0f);
    EXPECT_GT(s.y, 300.0f) << "screen y counts from the bottom";
  }
  // The field of view is vertical: the top edge is tan(30°) up per unit ahead, and x uses the
  // same scale on the wider screen.
  const float top = std::tan(30 * kDeg2Rad);
  EXPECT_TRUE(Near(WorldToScreen(Pose{}, lens, screen, {0, top * 10, 10}), {400, 600, 10}, 1e-2f));
  // The same distance to the right moves 300 pixels from the centre, to 700 and not to the screen
  // edge at 800.
  EXPECT_TRUE(Near(WorldToScreen(Pose{}, lens, screen, {top * 10, 0, 10}), {700, 300, 10}, 1e-2f));
}

TEST_F(ProjectionTest, RayThroughAProjectedPointHitsIt) {
  for (const Camera& c : cameras) {
    SCOPED_TRACE(c.label);
    for (Vec3 p : PointsInFront(c.pose)) {
      const Vec3 s = WorldToScreen(c.pose, lens, screen, p);
      // The depth is dropped, so the ray must pass through the point whatever its distance.
      const Ray ray = ScreenPointToRay(c.pose, lens, screen, Vec2(s));
      EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-5f);
      // Measured along forward, not along the ray: towards the edges of the screen the origin is
      // farther than nearClip from the camera.
      EXPECT_NEAR(glm::dot(ray.origin - c.pose.position, Forward(c.pose)), lens.nearClip, 1e-4f)
          << "origin on the near plane";
      const float along = glm::dot(p - ray.origin, ray.direction);
      EXPECT_GT(along, 0.0f);
      // The tolerance scales with distance, as float error does: about 0.09 for a point 900 away.
      EXPECT_TRUE(Near(ray.GetPoint(along), p, 1e-4f * glm::distance(p, c.pose.position)));
    }
  }
}

TEST_F(ProjectionTest, CentreRayLooksForward) {
  for (const Camera& c : cameras) {
    SCOPED_TRACE(c.label);
    const Ray ray = ScreenPointToRay(c.pose, lens, screen, {400, 300});
    EXPECT_TRUE(Near(ray.direction, Forward(c.pose), 1e-5f));
    EXPECT_TRUE(Near(ray.origin, c.pose.position + Forward(c.pose) * lens.nearClip, 1e-5f));
  }
}

TEST_F(ProjectionTest, ViewMatrixMirrorsZIntoGlSpace) {
  for (const Camera& c : cameras) {
    SCOPED_TRACE(c.label);
    const Mat4 view = ViewMatrixGL(c.pose);
    // The w of 1 makes the translation apply.
    auto toView = [&](Vec3 w) { return Vec3(view * Vec4(w, 1)); };
    const Vec3 at = c.pose.position;
    EXPECT_TRUE(Near(toView(at), Vec3(0), 1e-4f));
    // One unit forward becomes z = -1 because a GL camera looks down its negative z axis; right
    // and up keep their sign, so the matrix mirrors and does not merely rotate.
    EXPECT_TRUE(Near(toView(at + Forward(c.pose)), {0, 0, -1}, 1e-4f));
    EXPECT_TRUE(Near(toView(at + Right(c.pose)), {1, 0, 0}, 1e-4f));
    EXPECT_TRUE(Near(toView(at + Up(c.pose)), {0, 1, 0}, 1e-4f));
  }
}

TEST_F(ProjectionTest, GlMatricesAgreeWithWorldToScreen) {
  const Mat4 proj = ProjectionMatrixGL(lens, screen.x / screen.y);
  for (const Camera& c : cameras) {
    SCOPED_TRACE(c.label);
    const Mat4 viewProj = proj * ViewMatrixGL(c.pose);
    for (Vec3 p : PointsInFront(c.pose)) {
      const Vec4 clip = viewProj * Vec4(p, 1);
      // Must hold before the division below; a w of zero or less would make the result
      // meaningless.
      ASSERT_GT(clip.w, 0.0f);
      const Vec3 ndc = Vec3(clip) / clip.w;
      EXPECT_GT(ndc.z, -1.0f);
      EXPECT_LT(ndc.z, 1.0f);
      const Vec3 s = WorldToScreen(c.pose, lens, screen, p);
      // Maps -1..1 to pixels: 0 lands at 400 and 1 at 800.
      EXPECT_NEAR((ndc.x + 1) * 0.5f * screen.x, s.x, 1e-2f);
      EXPECT_NEAR((ndc.y + 1) * 0.5f * screen.y, s.y, 1e-2f);
    }
    // Depth runs from -1 on the near plane to +1 on the far plane.
    const Vec3 at = c.pose.position;
    const Vec4 nearClip = viewProj * Vec4(at + Forward(c.pose) * lens.nearClip, 1);
    const Vec4 farClip = viewProj * Vec4(at + Forward(c.pose) * lens.farClip, 1);
    EXPECT_NEAR(nearClip.z / nearClip.w, -1.0f, 1e-3f);
    EXPECT_NEAR(farClip.z / farClip.w, 1.0f, 1e-3f);
    // Behind the camera the point is clipped away.
    EXPECT_LT((viewProj * Vec4(at - Forward(c.pose) * 5.0f, 1)).w, 0.0f);
  }
}

TEST_F(ProjectionTest, BadLensOrScreenStaysFinite) {
  // Degenerate on purpose: zeros and a negative in one lens, an angle beyond a full turn in the
  // other. Combined with empty screens, they put zeros where the projection would divide.
  const Lens bad{0, 0, -5};
  const Lens wide{400, 0.3f, 1000};
  const Pose cam{{1, 2, 3}, Euler(10, 20, 30), Vec3(1)};
  for (const Lens& l : {bad, wide}) {
    for (Vec2 size : {Vec2(0, 0), Vec2(800, 0), screen}) {
      EXPECT_TRUE(IsFinite(WorldToScreen(cam, l, size, {5, 5, 5})));
      // The camera's own position has zero depth, so the perspective division has nothing to
      // divide by.
      EXPECT_TRUE(IsFinite(WorldToScreen(cam, l, size, cam.position)));
      const Ray r = ScreenPointToRay(cam, l, size, {10, 20});
      EXPECT_TRUE(IsFinite(r.origin));
      EXPECT_NEAR(glm::length(r.direction), 1.0f, 1e-5f);
    }
    const Mat4 m = ProjectionMatrixGL(l, 0);
    // m[i] is a column of four, so this covers all sixteen numbers, here for an aspect ratio of 0.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(IsFinite(Vec3(m[i])) && std::isfinite(m[i].w));
  }
  // A point beside the camera does not blow up and reports its (zero) depth.
  EXPECT_EQ(WorldToScreen(Pose{}, lens, screen, {1, 0, 0}).z, 0.0f);
}

}  // namespace
}  // namespace fw
