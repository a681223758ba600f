#pragma once
// Scene math: the vector and rotation vocabulary every service and game class shares, built on
// glm. The scene is y-up with +z forward and +x right. Rotations follow glm's formulas, so a
// rotation by θ about x maps (0,0,1) to (0,-sinθ,cosθ): positive pitch turns forward downwards.
//
// Euler angles are degrees (x = pitch, y = yaw, z = roll). Roll is applied first, then pitch,
// then yaw, all about world axes: Euler(x, y, z) = yaw * pitch * roll. EulerAngles reads each
// back in [0, 360); at pitch ±90 yaw and roll turn the same way, so roll reads 0 there.
//
// Every function here returns finite values for finite input: zero vectors, parallel vectors
// and zero-length arcs fall back to a sensible default instead of producing NaN.
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace fw {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// Linear RGBA in 0..1; white and opaque by default.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;

  Vec4 ToVec4() const { return Vec4(r, g, b, a); }
  static Color FromVec4(Vec4 v) { return Color{v.x, v.y, v.z, v.w}; }
  bool operator==(const Color&) const = default;
};

enum class Space : int32_t { Self = 0, World = 1 };

inline constexpr Vec3 kForward{0.0f, 0.0f, 1.0f};
inline constexpr Vec3 kUp{0.0f, 1.0f, 0.0f};
inline constexpr Vec3 kRight{1.0f, 0.0f, 0.0f};
inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

// ---- Rotations ------------------------------------------------------------------------------

Quat Euler(Vec3 degrees);
Quat Euler(float x, float y, float z);
// Each angle in [0, 360); pitch comes back in [0, 90] or [270, 360).
Vec3 EulerAngles(Quat q);
// Right-handed turn (glm's sense) about `axis`; a zero axis gives the identity.
Quat AngleAxis(float degrees, Vec3 axis);
// The rotation whose forward is `forward` and whose up is as close to `up` as it can be. A zero
// forward gives the identity. When forward is parallel to up (or up is zero) the world up is
// used instead, and looking straight up or down keeps yaw 0 (Euler(∓90, 0, 0)).
Quat LookRotation(Vec3 forward, Vec3 up = kUp);
// Unit length, or zero when the vector is zero or shorter than 1e-6.
Vec3 SafeNormalize(Vec3 v);
// Unit length, or the identity when the quaternion is (near) zero.
Quat SafeNormalize(Quat q);

// ---- Interpolation --------------------------------------------------------------------------
// Every factor t is clamped to [0, 1].

// Direction along the arc between a and b, length linear. When either end is (near) zero the
// direction is undefined and this falls back to the straight line; opposite directions swing
// through a perpendicular (world up where it can, else world right).
Vec3 SlerpPosition(Vec3 a, Vec3 b, float t);
// Normalised linear interpolation, the short way round.
Quat LerpRotation(Quat a, Quat b, float t);
float Lerp(float a, float b, float t);
Vec3 Lerp(Vec3 a, Vec3 b, float t);
Color Lerp(Color a, Color b, float t);
// Where v lies between a and b, clamped to [0, 1]; 0 when a == b.
float InverseLerp(float a, float b, float v);

// ---- Scalars --------------------------------------------------------------------------------

float Clamp(float v, float min, float max);
float Clamp01(float v);
// Steps from current towards target by at most maxDelta, never overshooting.
float MoveTowards(float current, float target, float maxDelta);
// Shortest signed turn from a to b in degrees, in (-180, 180].
float DeltaAngle(float a, float b);
// Wraps t into [0, length); 0 when length <= 0.
float Repeat(float t, float length);

// ---- Points ---------------------------------------------------------------------------------

// `position` moved on the circle about `axis` through `point`.
Vec3 RotateAroundPoint(Vec3 position, Vec3 point, Vec3 axis, float degrees);

bool IsFinite(Vec3 v);
bool IsFinite(Quat q);

// Position, rotation and scale of one frame of reference, with no parent.
struct Pose {
  Vec3 position{0.0f};
  Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 scale{1.0f};

  // Translation * rotation * scale.
  Mat4 Matrix() const;
  Vec3 TransformPoint(Vec3 local) const;
  // A zero scale component reads back as 0 on that axis.
  Vec3 InverseTransformPoint(Vec3 world) const;
  // Rotation only: scale does not stretch directions.
  Vec3 TransformDirection(Vec3 local) const;
  Vec3 InverseTransformDirection(Vec3 world) const;
};

}  // namespace fw
