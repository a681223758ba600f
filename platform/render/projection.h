#pragma once
// Camera projection as plain functions of a camera pose and its lens, so that the renderer,
// pointer picking and the UI all agree on where a point lands on screen.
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

namespace fw {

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

}  // namespace fw
