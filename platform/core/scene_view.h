#pragma once
// The scene view: where the camera stands, what its lens sees and where a point lands on
// screen. Physics picking, the audio listener, the UI's pointer and the renderer all use it,
// so it lives on the ground floor and no service has to reach into another for a camera.
//
//   const fw::Camera* cam = fw::Camera::Main(world);
//   fw::Ray ray = cam->ScreenPointToRay(fw::Vec2(x, y));     // pixels, bottom-left origin
//   fw::Vec3 p = fw::WorldToScreen(cam->pose(), cam->lens, screenSize, worldPoint);
//
// Screen space is in pixels with the origin at the BOTTOM-left: x grows right, y grows up.
// The camera looks along its local +z (our scene's forward); its scale is ignored.
//
// ViewMatrixGL and ProjectionMatrixGL are the one place where our left-handed, y-up, +z-forward
// scene becomes OpenGL's right-handed view space (camera looking down -z, depth in -1..1):
// the view matrix flips z. Nothing else in the engine converts handedness.
//
// Lens values out of range are tamed rather than trusted: the field of view is clamped into
// [0.01, 179] degrees, the near clip kept above 1e-4 and the far clip beyond it; a screen
// with no height counts as square.
#include "platform/core/math.h"
#include "platform/core/object.h"

namespace fw {

class World;

struct Lens {
  float fieldOfView = 60;  // vertical, degrees
  float nearClip = 0.3f;
  float farClip = 1000;
};

struct Ray {
  Vec3 origin;
  Vec3 direction;  // unit length

  Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

// (x, y) in pixels from the bottom-left; z is the distance along the camera's forward. Points
// behind the camera (z <= 0) come out mirrored, so callers test z > 0 before drawing.
Vec3 WorldToScreen(const Pose& camera, const Lens& lens, Vec2 screenSize, Vec3 world);

// The ray from the camera through a pixel (bottom-left origin); it starts on the near plane.
Ray ScreenPointToRay(const Pose& camera, const Lens& lens, Vec2 screenSize, Vec2 screenPoint);

// World to GL view space (right-handed, looking down -z).
Mat4 ViewMatrixGL(const Pose& camera);
// GL perspective for that view space; NDC depth runs -1 at the near clip to +1 at the far.
Mat4 ProjectionMatrixGL(const Lens& lens, float aspect);

// A camera on an object (registered as "Camera" with the rendering components).
class Camera final : public Component {
 public:
  Lens lens;
  Color clearColor{0.02f, 0.03f, 0.08f, 1.0f};
  int32_t depth = 0;

  // The camera of the active object tagged "MainCamera", else the first active camera.
  static Camera* Main(const World& world);

  Pose pose() const { return gameObject()->transform().worldPose(); }
  Vec2 screenSize() const;
  Vec3 WorldToScreenPoint(Vec3 world) const;
  Ray ScreenPointToRay(Vec2 screenPoint) const;

  void DeclareFields(FieldList& f) override;
};

}  // namespace fw
