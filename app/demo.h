#pragma once
// The small demo scene's behaviours: a launcher that fires sparks at random places on a timer.
// They exercise the frame loop, templates, routines, delayed destroys and the seeded random.
#include "platform/core/world.h"

namespace fw::demo {

// Clones `spark` every `interval` seconds at a random spot and counts the launches.
class DemoLauncher : public Behaviour {
 public:
  Ref<GameObject> spark;
  float interval = 0.5f;
  float spread = 10.0f;
  int32_t launches = 0;  // run-time

  void DeclareFields(FieldList& f) override;
  void Start() override;

 private:
  Routine Launch();
};

// Rises and fades; destroys itself when its random lifetime is over.
class DemoSpark : public Behaviour {
 public:
  float minLife = 0.5f;
  float maxLife = 2.0f;
  float speed = 3.0f;
  float life = 0.0f;  // run-time

  void DeclareFields(FieldList& f) override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
};

void RegisterDemoComponents();

}  // namespace fw::demo
