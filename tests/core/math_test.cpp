/*
 * Checks the rotation, interpolation, angle and pose helpers of fw against worked values, and then
 * against each other by round trips. Results go through Near, and rotations through SameRotation,
 * which calls Near once for each axis, so a failure prints coordinates. The expected values fix
 * the conventions: angles in degrees, right +x, up +y, forward +z, and Euler taking pitch, yaw,
 * roll. Much of the rest is edge input, such as zero vectors, poles and opposite directions, where
 * a plain formula would divide by zero or pick an arbitrary answer. No test depends on another
 * having run.
 */
#include "platform/core/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace fw {
namespace {

::testing::AssertionResult Near(Vec3 got, Vec3 want, float tol = 1e-4f) {
  // The tolerance bounds the straight-line distance between the points, not each component on its
  // own. Only got is checked for being finite; want is taken as given.
  if (IsFinite(got) && glm::distance(got, want) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x << ", "
         << want.y << ", " << want.z << ")";
}

// Two rotations are the same when they move every axis to the same place; comparing angles
// would fail at the poles, comparing quaternions would miss the sign.
::testing::AssertionResult SameRotation(Quat a, Quat b, float tol = 1e-4f) {
  for (Vec3 axis : {kRight, kUp, kForward}) {
    auto r = Near(a * axis, b * axis, tol);
    // The first axis that disagrees ends the check, and its message shows where that axis landed
    // under each rotation, not the angles.
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

TEST(MathTest, KnownValues) {
  // Quat takes w first, so (1, 0, 0, 0) is no rotation.
  const Quat kIdentity(1, 0, 0, 0);
  struct Case {
    std::string what;
    // Held as a callable so that each row is computed inside the loop below, next to the name
    // printed when it fails.
    std::function<Vec3()> got;
    Vec3 want;
  };
  // The sine and cosine of 45 degrees. Halfway from length 10 to length 20 is 15, so the slerp row
  // expects 15 * h, about 10.61, on both x and z.
  const float h = std::sqrt(0.5f);
  const std::vector<Case> cases = {
      {"pitch 90 turns forward down", [] { return Euler(90, 0, 0) * kForward; }, {0, -1, 0}},
      {"yaw 90 turns forward right", [] { return Euler(0, 90, 0) * kForward; }, {1, 0, 0}},
      {"roll 90 turns right up", [] { return Euler(0, 0, 90) * kRight; }, {0, 1, 0}},
      // Order: roll first, then pitch, then yaw, all about world axes.
      {"roll before yaw", [] { return Euler(0, 90, 90) * kUp; }, {0, 0, 1}},
      {"roll before pitch", [] { return Euler(90, 0, 90) * kRight; }, {0, 0, 1}},
      {"pitch before yaw", [] { return Euler(90, 90, 0) * kUp; }, {1, 0, 0}},
      {"Vec3 overload", [] { return Euler(Vec3(0, 90, 0)) * kForward; }, {1, 0, 0}},
      {"euler read back", [] { return EulerAngles(Euler(-45, 30, 10)); }, {315, 30, 10}},
      {"identity reads zeros", [=] { return EulerAngles(kIdentity); }, {0, 0, 0}},
      {"negative yaw wraps", [] { return EulerAngles(Euler(0, -0.5f, 0)); }, {0, 359.5f, 0}},
      {"rotate around point",
       [] {
         return RotateAroundPoint({0, 0, 10}, {}, kUp, 90);
       },
       {10, 0, 0}},
      {"rotate around offset point",
       [] {
         // The offset from the pivot, (0, 0, 10), turns to (10, 0, 0), and adding the pivot back
         // gives (15, 1, 0).
         return RotateAroundPoint({5, 1, 10}, {5, 1, 0}, kUp, 90);
       },
       {15, 1, 0}},
      {"look right: forward",
       [] {
         return LookRotation({1, 0, 0}) * kForward;
       },
       {1, 0, 0}},
      {"look right: up stays up",
       [] {
         return LookRotation({1, 0, 0}) * kUp;
       },
       {0, 1, 0}},
      {"angle axis",
       [] {
         return AngleAxis(90, {0, 2, 0}) * kForward;
       },
       {1, 0, 0}},
      {"slerp halfway",
       [] {
         return SlerpPosition({10, 0, 0}, {0, 0, 20}, 0.5f);
       },
       {15 * h, 0, 15 * h}},
      {"slerp t below 0",
       [] {
         return SlerpPosition({10, 0, 0}, {0, 0, 20}, -1);
       },
       {10, 0, 0}},
      {"slerp t above 1",
       [] {
         return SlerpPosition({10, 0, 0}, {0, 0, 20}, 2);
       },
       {0, 0, 20}},
      {"lerp t clamped", [] { return Lerp(Vec3(0), Vec3(2, 4, 6), 3); }, {2, 4, 6}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Near(c.got(), c.want)) << c.what;
}

TEST(MathTest, EulerRoundTripsAndStaysInRange) {
  // Fourteen values on three axes make 2744 triples, with poles, half turns and more than a full
  // turn among them. Angles can't be compared directly, because several triples name one rotation:
  // (135, 0, 0) is the same as (45, 180, 180).
  const float samples[] = {-270, -135, -90, -45, -1, 0, 0.5f, 30, 89.9f, 90, 135, 180, 300, 720};
  for (float x : samples) {
    for (float y : samples) {
      for (float z : samples) {
        const Quat q = Euler(x, y, z);
        const Vec3 e = EulerAngles(q);
        SCOPED_TRACE(testing::Message() << "euler " << x << ", " << y << ", " << z);
        for (int i = 0; i < 3; ++i) {
          EXPECT_GE(e[i], 0.0f);
          // The upper end is excluded. Adding 360 to a tiny negative angle rounds to exactly 360
          // in float, which this catches.
          EXPECT_LT(e[i], 360.0f);
        }
        EXPECT_TRUE(SameRotation(Euler(e), q));
      }
    }
  }
}

TEST(MathTest, GimbalLockFoldsRollIntoYaw) {
  for (float pitch : {90.0f, -90.0f, 270.0f}) {
    const Quat q = Euler(pitch, 30, 20);
    // At the poles yaw and roll turn about the same vertical line, so only their combination can
    // be recovered. With yaw 30 and roll 20, pitch 90 leaves yaw 30 - 20 = 10, and pitch -90 or
    // 270 leaves 30 + 20 = 50, with roll reported as exactly 0.
    const Vec3 e = EulerAngles(q);
    SCOPED_TRACE(pitch);
    EXPECT_NEAR(e.x, pitch > 0 && pitch < 180 ? 90.0f : 270.0f, 1e-3f);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_TRUE(SameRotation(Euler(e), q));
  }
  // Just off the pole, roll is still read and the rotation still survives the trip.
  for (float pitch : {89.99f, 89.9995f, -89.999f}) {
    const Quat q = Euler(pitch, 200, 75);
    EXPECT_TRUE(SameRotation(Euler(EulerAngles(q)), q)) << pitch;
  }
}

TEST(MathTest, LookRotationKeepsUpAndSurvivesDegenerateInput) {
  const Vec3 dirs[] = {{1, 0, 0}, {0, 0, -1}, {3, -2, 1}, {-0.2f, 5, 0.1f}};
  for (Vec3 d : dirs) {
    const Quat q = LookRotation(d);
    // The inputs are not unit length, so LookRotation has to normalise them itself.
    EXPECT_TRUE(Near(q * kForward, glm::normalize(d))) << d.x << "," << d.y << "," << d.z;
    EXPECT_NEAR((q * kRight).y, 0.0f, 1e-5f) << "right stays level";
    EXPECT_GT((q * kUp).y, 0.0f) << "up stays up";
  }
  // A custom up is honoured.
  EXPECT_TRUE(Near(LookRotation(kForward, kRight) * kUp, kRight));

  // Looking straight up or down keeps yaw 0; a useless up falls back to world up.
  EXPECT_TRUE(SameRotation(LookRotation({0, 4, 0}), Euler(-90, 0, 0)));
  EXPECT_TRUE(SameRotation(LookRotation({0, -1, 0}, {0, 1, 0}), Euler(90, 0, 0)));
  // An up is useless when it has no length, as here, or when it is parallel to the direction,
  // pointing either way, as in the next line.
  EXPECT_TRUE(SameRotation(LookRotation({1, 0, 0}, {0, 0, 0}), Euler(0, 90, 0)));
  EXPECT_TRUE(SameRotation(LookRotation({0, 0, 1}, {0, 0, -2}), Quat(1, 0, 0, 0)));
  // A sensible up for looking straight up is kept.
  EXPECT_TRUE(Near(LookRotation({0, 1, 0}, {0, 0, 1}) * kUp, {0, 0, 1}));

  // With no direction or no axis the answer is the identity, not NaN.
  EXPECT_TRUE(SameRotation(LookRotation(Vec3(0)), Quat(1, 0, 0, 0)));
  EXPECT_TRUE(SameRotation(AngleAxis(45, Vec3(0)), Quat(1, 0, 0, 0)));
}

TEST(MathTest, SafeNormalize) {
  EXPECT_EQ(SafeNormalize(Vec3(0)), Vec3(0));
  // Lengths this small count as zero, and the result is exactly zero instead of magnified rounding
  // noise.
  EXPECT_EQ(SafeNormalize(Vec3(1e-7f, 0, 0)), Vec3(0));
  EXPECT_TRUE(Near(SafeNormalize(Vec3(0, 3, 4)), {0, 0.6f, 0.8f}, 1e-6f));
  // Too large to square without overflow.
  EXPECT_TRUE(Near(SafeNormalize(Vec3(3e30f, 0, 4e30f)), {0.6f, 0, 0.8f}, 1e-6f));
  // A zero quaternion becomes the identity, unlike a zero vector, which stays zero.
  EXPECT_TRUE(SameRotation(SafeNormalize(Quat(0, 0, 0, 0)), Quat(1, 0, 0, 0)));
  const Quat n = SafeNormalize(Quat(2, 0, 2, 0));
  EXPECT_NEAR(glm::length(n), 1.0f, 1e-6f);
}

TEST(MathTest, SlerpPositionEdgeCases) {
  // Length and direction are blended separately. A straight line would pass through (5, 0, 10),
  // with length 11.18 and angle 63.4 degrees, instead of length 15 at 45 degrees.
  const Vec3 half = SlerpPosition({10, 0, 0}, {0, 0, 20}, 0.5f);
  EXPECT_NEAR(glm::length(half), 15.0f, 1e-4f);
  EXPECT_NEAR(std::atan2(half.z, half.x) * kRad2Deg, 45.0f, 1e-3f);

  // From the origin there is no direction to swing: straight line.
  EXPECT_TRUE(Near(SlerpPosition(Vec3(0), {0, 0, 8}, 0.25f), {0, 0, 2}));
  EXPECT_TRUE(Near(SlerpPosition({4, 0, 0}, Vec3(0), 0.5f), {2, 0, 0}));
  EXPECT_TRUE(Near(SlerpPosition(Vec3(0), Vec3(0), 0.5f), Vec3(0)));
  // Tiny angles still turn (float acos of a dot near 1 reads them as 0), and stay on length.
  for (float angle : {1e-5f, 1e-4f, 1e-3f, 1e-2f}) {
    const Vec3 a(0, 0, 96);
    const Vec3 b(96 * std::sin(angle), 0, 96 * std::cos(angle));
    const Vec3 mid = SlerpPosition(a, b, 0.5f);
    // For the smallest angle mid.x should be about 4.8e-4. An angle read as 0 would leave it at 0,
    // well outside the 1e-5 tolerance.
    EXPECT_NEAR(mid.x, 96 * std::sin(angle / 2), 1e-5f) << angle;
    EXPECT_NEAR(glm::length(mid), 96.0f, 1e-4f) << angle;
  }
  // Same direction: only the length changes.
  EXPECT_TRUE(Near(SlerpPosition({0, 2, 0}, {0, 6, 0}, 0.5f), {0, 4, 0}));
  // Opposite directions swing through a perpendicular at constant length.
  for (Vec3 a : {Vec3(10, 0, 0), Vec3(0, 10, 0), Vec3(0, 0, -10)}) {
    // Any perpendicular will do, so only length and right angle are checked. Starting along each
    // of the three axes catches a fixed helper axis that happens to be parallel to a.
    const Vec3 mid = SlerpPosition(a, -a, 0.5f);
    EXPECT_TRUE(IsFinite(mid));
    EXPECT_NEAR(glm::length(mid), 10.0f, 1e-3f);
    EXPECT_NEAR(glm::dot(mid, a), 0.0f, 1e-3f);
    EXPECT_TRUE(Near(SlerpPosition(a, -a, 0.999999f), -a, 1e-3f));
  }
}

TEST(MathTest, LerpRotationTakesTheShortWayAndClamps) {
  const Quat a = Euler(0, 10, 0);
  const Quat b = Euler(0, 350, 0);  // 20 degrees away the short way
  // Yaw 10 and yaw 350 have half angles of 5 and 175 degrees, so the dot is cos 170, about -0.98.
  // Were Euler to return the other sign for b, the checks below would pass without reaching the
  // flip.
  ASSERT_LT(glm::dot(a, b), 0.0f) << "the case must need the sign flip";
  EXPECT_TRUE(SameRotation(LerpRotation(a, b, 0.5f), Quat(1, 0, 0, 0)));
  EXPECT_TRUE(SameRotation(LerpRotation(a, -b, 0.5f), Quat(1, 0, 0, 0)));
  EXPECT_NEAR(glm::length(LerpRotation(a, b, 0.3f)), 1.0f, 1e-6f);
  EXPECT_TRUE(SameRotation(LerpRotation(a, b, -2), a));
  EXPECT_TRUE(SameRotation(LerpRotation(a, b, 5), b));
  // Exactly opposite signs of one rotation never cancel out to zero.
  EXPECT_TRUE(IsFinite(LerpRotation(a, -a, 0.5f)));
  EXPECT_TRUE(SameRotation(LerpRotation(a, -a, 0.5f), a));
}

TEST(MathTest, Scalars) {
  struct Case {
    const char* what;
    float got, want;
  };
  // DeltaAngle's range leaves out -180 and includes 180, so both half turns give 180. Repeat of
  // -1e-9 must be near 0, since wrapping by adding 360 would round to 360 itself.
  const Case cases[] = {
      {"lerp", Lerp(2, 4, 0.25f), 2.5f},
      {"lerp below 0", Lerp(2, 4, -1), 2},
      {"lerp above 1", Lerp(2, 4, 9), 4},
      {"inverse lerp", InverseLerp(10, 20, 12.5f), 0.25f},
      {"inverse lerp reversed", InverseLerp(20, 10, 12.5f), 0.75f},
      {"inverse lerp clamped", InverseLerp(10, 20, 30), 1},
      {"inverse lerp empty range", InverseLerp(5, 5, 7), 0},
      {"clamp low", Clamp(-3, -1, 1), -1},
      {"clamp high", Clamp(3, -1, 1), 1},
      {"clamp01 inside", Clamp01(0.4f), 0.4f},
      {"move towards", MoveTowards(0, 10, 3), 3},
      {"move towards down", MoveTowards(10, 0, 3), 7},
      {"move towards no overshoot", MoveTowards(9, 10, 3), 10},
      {"delta across zero", DeltaAngle(350, 10), 20},
      {"delta back across zero", DeltaAngle(10, 350), -20},
      {"delta half turn", DeltaAngle(0, 180), 180},
      {"delta minus half turn", DeltaAngle(0, -180), 180},
      {"delta many turns", DeltaAngle(0, 725), 5},
      {"repeat negative", Repeat(-1, 360), 359},
      {"repeat whole", Repeat(720, 360), 0},
      {"repeat tiny negative", Repeat(-1e-9f, 360), 0},
      {"repeat no length", Repeat(5, 0), 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-4f) << c.what;
}

TEST(MathTest, ColorLerpClamps) {
  const Color black{0, 0, 0, 1};
  // A default Color is opaque white; the expected midpoint of 0.5 relies on it.
  const Color white;
  EXPECT_EQ(Lerp(black, white, 0.5f), (Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(Lerp(black, white, -1), black);
  EXPECT_EQ(Lerp(black, white, 2), white);
  EXPECT_FALSE(black == white);
}

class PoseTest : public ::testing::Test {
 protected:
  // Uneven scale and three non-zero angles make a wrong order of scale, rotation and translation
  // show up. Each test gets its own fixture, so changing the pose in one leaves the others alone.
  Pose pose{{1, 2, 3}, Euler(20, -40, 75), {2, 0.5f, 3}};
};

TEST_F(PoseTest, MatrixAgreesWithTransformPoint) {
  const Vec3 local(0.5f, -1, 4);
  const Vec4 m = pose.Matrix() * Vec4(local, 1);
  EXPECT_TRUE(Near(Vec3(m), pose.TransformPoint(local)));
  // Scale then rotate then translate.
  EXPECT_TRUE(
      Near(pose.TransformPoint(local), pose.position + pose.rotation * (pose.scale * local)));
  EXPECT_TRUE(Near(pose.InverseTransformPoint(pose.TransformPoint(local)), local));
}

TEST_F(PoseTest, DirectionsIgnoreScale) {
  // Were scale applied, forward would come out 3 long.
  const Vec3 d = pose.TransformDirection(kForward);
  EXPECT_NEAR(glm::length(d), 1.0f, 1e-5f);
  EXPECT_TRUE(Near(pose.InverseTransformDirection(d), kForward));
}

TEST_F(PoseTest, ZeroScaleAxisReadsZero) {
  pose.scale = {2, 0, 1};
  // Undoing a scale of 0 would divide by zero; the flattened axis must read exactly 0 instead.
  const Vec3 back = pose.InverseTransformPoint({5, 5, 5});
  EXPECT_TRUE(IsFinite(back));
  EXPECT_EQ(back.y, 0.0f);
}

TEST(MathTest, DegenerateInputsStayFinite) {
  const Vec3 zero(0);
  const Vec3 up = kUp;
  EXPECT_TRUE(IsFinite(LookRotation(up, up)));
  EXPECT_TRUE(IsFinite(LookRotation(-up, up)));
  EXPECT_TRUE(IsFinite(LookRotation(zero, zero)));
  EXPECT_TRUE(IsFinite(AngleAxis(90, zero)));
  EXPECT_TRUE(IsFinite(RotateAroundPoint(zero, zero, zero, 90)));
  EXPECT_TRUE(IsFinite(EulerAngles(Quat(0, 0, 0, 0))));
  // The directions differ by 1e-8 radians, so the sine a slerp divides by can vanish. The next
  // line uses lengths that SafeNormalize treats as zero.
  EXPECT_TRUE(IsFinite(SlerpPosition({1, 0, 0}, {1, 1e-8f, 0}, 0.5f)));
  EXPECT_TRUE(IsFinite(SlerpPosition({1e-7f, 0, 0}, {0, 0, 1e-7f}, 0.5f)));

  // Near and the checks above rely on IsFinite, so it must itself reject NaN and infinity.
  EXPECT_FALSE(IsFinite(Vec3(0, NAN, 0)));
  EXPECT_FALSE(IsFinite(Quat(INFINITY, 0, 0, 0)));
}

}  // namespace
}  // namespace fw
