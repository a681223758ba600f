/*
 * Maps points between world and screen and builds the GL matrices for a camera pose and lens. All
 * of them go through MakeFrustum, so picking and drawing agree even when the lens values are out
 * of range. Camera adds the pose and the world's screen size and calls the free functions.
 */
#include "platform/core/scene_view.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/world.h"

namespace fw {
namespace {
constexpr float kMinNear = 1e-4f;

struct Frustum {
  float tanHalfY;
  float aspect;
  float nearClip;
  float farClip;
};

// NaN fails the first comparison, so it gives 1 as well.
float SaneAspect(float aspect) { return aspect > 0.0f && std::isfinite(aspect) ? aspect : 1.0f; }

// Keeps the later divisions finite: a field of view of 180 degrees has no finite tangent, and far
// equal to near would divide by zero in the projection. Near 0 and far 0 become 0.0001 and
// 0.0001001.
Frustum MakeFrustum(const Lens& lens, float aspect) {
  const float fov = Clamp(lens.fieldOfView, 0.01f, 179.0f);
  const float nearClip = std::max(lens.nearClip, kMinNear);
  const float farClip = std::max(lens.farClip, nearClip * 1.001f);
  return Frustum{std::tan(fov * 0.5f * kDeg2Rad), SaneAspect(aspect), nearClip, farClip};
}

float AspectOf(Vec2 screenSize) { return screenSize.y > 0.0f ? screenSize.x / screenSize.y : 1.0f; }
}  // namespace

Vec3 WorldToScreen(const Pose& camera, const Lens& lens, Vec2 screenSize, Vec3 world) {
  const Frustum f = MakeFrustum(lens, AspectOf(screenSize));
  const Vec3 local = glm::inverse(camera.rotation) * (world - camera.position);
  // A point in the camera's own plane would divide by zero; push it a hair forward.
  const float depth = std::abs(local.z) < 1e-6f ? 1e-6f : local.z;
  const float ndcX = local.x / (depth * f.tanHalfY * f.aspect);
  const float ndcY = local.y / (depth * f.tanHalfY);
  // z is the unclamped distance ahead, negative behind the camera, where x and y come out
  // mirrored; callers should check it. With a 90 degree view on 800 by 600, local (0, 1, 2) gives
  // ndcY 0.5 and so (400, 450, 2), y counting upwards.
  return Vec3((ndcX + 1.0f) * 0.5f * screenSize.x, (ndcY + 1.0f) * 0.5f * screenSize.y, local.z);
}

Ray ScreenPointToRay(const Pose& camera, const Lens& lens, Vec2 screenSize, Vec2 screenPoint) {
  const Frustum f = MakeFrustum(lens, AspectOf(screenSize));
  const float ndcX = screenSize.x > 0.0f ? screenPoint.x / screenSize.x * 2.0f - 1.0f : 0.0f;
  const float ndcY = screenSize.y > 0.0f ? screenPoint.y / screenSize.y * 2.0f - 1.0f : 0.0f;
  // The point on the plane one unit in front of the camera.
  const Vec3 local(ndcX * f.tanHalfY * f.aspect, ndcY * f.tanHalfY, 1.0f);
  const Vec3 rotated = camera.rotation * local;
  Ray ray;
  // rotated is still one unit deep along the view axis, so scaling it puts the origin on the near
  // plane. A normalized vector would fall short away from the centre.
  ray.origin = camera.position + rotated * f.nearClip;
  ray.direction = SafeNormalize(rotated);
  if (ray.direction == Vec3(0.0f)) ray.direction = camera.rotation * kForward;
  return ray;
}

Mat4 ViewMatrixGL(const Pose& camera) {
  // Into camera space (ours: +z ahead), then mirror z for GL (-z ahead).
  Mat4 view = glm::mat4_cast(glm::inverse(SafeNormalize(camera.rotation)));
  // translate multiplies on the right, so a point is moved first and rotated after.
  view = glm::translate(view, -camera.position);
  const Mat4 flipZ = glm::scale(Mat4(1.0f), Vec3(1.0f, 1.0f, -1.0f));
  return flipZ * view;
}

Mat4 ProjectionMatrixGL(const Lens& lens, float aspect) {
  const Frustum f = MakeFrustum(lens, aspect);
  // Right-handed with depth from -1 to 1, which fits the mirrored z of ViewMatrixGL.
  return glm::perspectiveRH_NO(std::atan(f.tanHalfY) * 2.0f, f.aspect, f.nearClip, f.farClip);
}

// ---- Camera ---------------------------------------------------------------------------------

void Camera::DeclareFields(FieldList& f) {
  Component::DeclareFields(f);
  f.Add("fieldOfView", lens.fieldOfView);
  f.Add("nearClip", lens.nearClip);
  f.Add("farClip", lens.farClip);
  f.Add("clearColor", clearColor);
  f.Add("depth", depth);
}

// A tagged camera wins over an untagged one met earlier; without a tag the first active one
// serves, and without any camera the result is null.
Camera* Camera::Main(const World& world) {
  Camera* first = nullptr;
  Camera* tagged = nullptr;
  world.VisitActive([&](GameObject& o) {
    if (auto* c = o.GetComponent<Camera>()) {
      if (!first) first = c;
      if (o.CompareTag("MainCamera")) tagged = c;
    }
    return tagged == nullptr;
  });
  return tagged ? tagged : first;
}

Vec2 Camera::screenSize() const {
  return Vec2(static_cast<float>(world().screenWidth()),
              static_cast<float>(world().screenHeight()));
}

Vec3 Camera::WorldToScreenPoint(Vec3 p) const {
  return WorldToScreen(pose(), lens, screenSize(), p);
}

Ray Camera::ScreenPointToRay(Vec2 p) const {
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  return fw::ScreenPointToRay(pose(), lens, screenSize(), p);
}

}  // namespace fw
