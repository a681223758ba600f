#include "platform/core/math.h"

#include <algorithm>
#include <cmath>

namespace fw {
namespace {
constexpr float kTiny = 1e-6f;
// Below this cos(pitch) the yaw and roll axes coincide and roll is folded into yaw.
constexpr double kGimbalCos = 1e-5;

// Angle in degrees wrapped into [0, 360). Values a hair under 360 read as 0 so that noise
// around zero does not show up as 359.99998.
float Wrap360(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0.0) r += 360.0;
  if (r >= 360.0 - 1e-4) r = 0.0;
  return static_cast<float>(r);
}

Vec3 AnyPerpendicular(Vec3 unit) {
  const Vec3 c = glm::cross(unit, std::abs(unit.y) < 0.9f ? kUp : kRight);
  return SafeNormalize(c);
}
}  // namespace

// ---- Rotations ------------------------------------------------------------------------------

Quat Euler(float x, float y, float z) {
  const Quat pitch = glm::angleAxis(x * kDeg2Rad, kRight);
  const Quat yaw = glm::angleAxis(y * kDeg2Rad, kUp);
  const Quat roll = glm::angleAxis(z * kDeg2Rad, kForward);
  return yaw * pitch * roll;
}

Quat Euler(Vec3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }

Vec3 EulerAngles(Quat q) {
  q = SafeNormalize(q);
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  // Rotation matrix entries m<row><col> of R = Ry(yaw) * Rx(pitch) * Rz(roll).
  const double m00 = 1 - 2 * (y * y + z * z);
  const double m01 = 2 * (x * y - w * z);
  const double m10 = 2 * (x * y + w * z);
  const double m11 = 1 - 2 * (x * x + z * z);
  const double m12 = 2 * (y * z - w * x);
  const double m20 = 2 * (x * z - w * y);
  const double m21 = 2 * (y * z + w * x);

  // m12 = -sin(pitch), m10 = cos(pitch) sin(roll), m11 = cos(pitch) cos(roll).
  const double cosPitch = std::sqrt(m10 * m10 + m11 * m11);
  const double pitch = std::atan2(-m12, cosPitch);
  const double roll = cosPitch < kGimbalCos ? 0.0 : std::atan2(m10, m11);
  // Yaw from R * Rz(-roll) = Ry * Rx, whose first column is (cos yaw, 0, -sin yaw). This stays
  // well conditioned at the poles and absorbs any error in roll.
  const double cr = std::cos(roll), sr = std::sin(roll);
  const double yaw = std::atan2(-(m20 * cr - m21 * sr), m00 * cr - m01 * sr);

  const double toDeg = 180.0 / 3.14159265358979323846;
  return Vec3(Wrap360(pitch * toDeg), Wrap360(yaw * toDeg), Wrap360(roll * toDeg));
}

Quat AngleAxis(float degrees, Vec3 axis) {
  const Vec3 n = SafeNormalize(axis);
  if (n == Vec3(0.0f)) return Quat(1.0f, 0.0f, 0.0f, 0.0f);
  return glm::angleAxis(degrees * kDeg2Rad, n);
}

Quat LookRotation(Vec3 forward, Vec3 up) {
  const Vec3 f = SafeNormalize(forward);
  if (f == Vec3(0.0f)) return Quat(1.0f, 0.0f, 0.0f, 0.0f);
  Vec3 right = SafeNormalize(glm::cross(up, f));
  if (right == Vec3(0.0f)) right = SafeNormalize(glm::cross(kUp, f));
  // Straight up or down: the right axis of yaw 0.
  if (right == Vec3(0.0f)) right = kRight;
  const Vec3 u = glm::cross(f, right);
  return SafeNormalize(glm::quat_cast(glm::mat3(right, u, f)));
}

Vec3 SafeNormalize(Vec3 v) {
  // Scale first so that very large components do not overflow the squared length.
  const float m = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
  if (!(m > 0.0f) || !std::isfinite(m)) return Vec3(0.0f);
  const Vec3 s = v / m;
  const float len = glm::length(s);
  if (len * m < kTiny) return Vec3(0.0f);
  return s / len;
}

Quat SafeNormalize(Quat q) {
  const float len = glm::length(q);
  if (!(len > kTiny) || !std::isfinite(len)) return Quat(1.0f, 0.0f, 0.0f, 0.0f);
  return q / len;
}

// ---- Interpolation --------------------------------------------------------------------------

Vec3 SlerpPosition(Vec3 a, Vec3 b, float t) {
  t = Clamp01(t);
  if (t == 0.0f) return a;
  if (t == 1.0f) return b;
  const float la = glm::length(a);
  const float lb = glm::length(b);
  if (la < 1e-6f || lb < 1e-6f) return Lerp(a, b, t);
  const Vec3 da = a / la;
  const Vec3 db = b / lb;
  const float length = Lerp(la, lb, t);
  const Vec3 cross = glm::cross(da, db);
  const float sine = glm::length(cross);
  // atan2 keeps small angles that acos(dot) rounds to 0 in float, so a follow keeps closing in.
  const float angle = std::atan2(sine, glm::dot(da, db));
  if (angle < 1e-3f) {
    // The arc is a straight line at this size: interpolate and put the length back.
    return SafeNormalize(Lerp(da, db, t)) * length;
  }
  // Opposite directions have no plane of their own: swing through any perpendicular.
  const Vec3 axis = sine > 1e-6f ? cross / sine : AnyPerpendicular(da);
  return (glm::angleAxis(angle * t, axis) * da) * length;
}

Quat LerpRotation(Quat a, Quat b, float t) {
  t = Clamp01(t);
  if (glm::dot(a, b) < 0.0f) b = -b;
  return SafeNormalize(a * (1.0f - t) + b * t);
}

float Lerp(float a, float b, float t) {
  t = Clamp01(t);
  return a + (b - a) * t;
}

Vec3 Lerp(Vec3 a, Vec3 b, float t) {
  t = Clamp01(t);
  return a + (b - a) * t;
}

Color Lerp(Color a, Color b, float t) {
  return Color::FromVec4(glm::mix(a.ToVec4(), b.ToVec4(), Clamp01(t)));
}

float InverseLerp(float a, float b, float v) {
  if (a == b) return 0.0f;
  return Clamp01((v - a) / (b - a));
}

// ---- Scalars --------------------------------------------------------------------------------

float Clamp(float v, float min, float max) { return v < min ? min : (v > max ? max : v); }

float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }

float MoveTowards(float current, float target, float maxDelta) {
  if (std::abs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}

float DeltaAngle(float a, float b) {
  float d = Repeat(b - a, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  return d;
}

float Repeat(float t, float length) {
  if (!(length > 0.0f)) return 0.0f;
  const float r = t - std::floor(t / length) * length;
  // Rounding can land exactly on length (or a hair below 0) for tiny negative t.
  return (r >= length || r < 0.0f) ? 0.0f : r;
}

// ---- Points ---------------------------------------------------------------------------------

Vec3 RotateAroundPoint(Vec3 position, Vec3 point, Vec3 axis, float degrees) {
  return point + AngleAxis(degrees, axis) * (position - point);
}

bool IsFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsFinite(Quat q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

Mat4 Pose::Matrix() const {
  Mat4 m = glm::mat4_cast(rotation);
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = Vec4(position, 1.0f);
  return m;
}

Vec3 Pose::TransformPoint(Vec3 local) const { return position + rotation * (scale * local); }

Vec3 Pose::InverseTransformPoint(Vec3 world) const {
  const Vec3 unscaled = glm::inverse(rotation) * (world - position);
  Vec3 r;
  for (int i = 0; i < 3; ++i) r[i] = std::abs(scale[i]) > 1e-12f ? unscaled[i] / scale[i] : 0.0f;
  return r;
}

Vec3 Pose::TransformDirection(Vec3 local) const { return rotation * local; }

Vec3 Pose::InverseTransformDirection(Vec3 world) const { return glm::inverse(rotation) * world; }

}  // namespace fw
