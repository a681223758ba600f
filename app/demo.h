#pragma once
// The small demo scene's behaviours: a launcher that fires sparks at random places on a timer.
// They exercise the frame loop, templates, routines, delayed destroys and the seeded random.
#include "platform/core/world.h"
#include "platform/input/pointer.h"

namespace fw {
class Button;
}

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

// Logs presses: "pressed NAME" from its scene-bound handler, "listener NAME" from the listener
// it adds to `button` in Start; DropListeners removes what it added.
class DemoButtonProbe : public Behaviour {
 public:
  Ref<Button> button;
  std::string label = "probe";

  void DeclareFields(FieldList& f) override;
  void DeclareMethods(MethodList& m) override;
  void Start() override;
};

// Logs every pointer event its object receives: "pointer down NAME" and so on.
class DemoPointerProbe : public Behaviour, public PointerEvents {
 public:
  void OnPointerClick(const PointerEventData&) override { Note("click"); }
  void OnPointerDown(const PointerEventData&) override { Note("down"); }
  void OnPointerEnter(const PointerEventData&) override { Note("enter"); }
  void OnPointerExit(const PointerEventData&) override { Note("exit"); }
  void OnPointerUp(const PointerEventData&) override { Note("up"); }

 private:
  void Note(const char* what) { Log(std::string("pointer ") + what + " " + gameObject()->name()); }
};

// Moves back and forth along x between `from` and `to` over `period` seconds; logs what its
// triggers report: "stay A B", "exit A B".
class DemoShuttle : public Behaviour {
 public:
  Vec3 from{-3.0f, 0.0f, 0.0f};
  Vec3 to{3.0f, 0.0f, 0.0f};
  float period = 2.0f;

  void DeclareFields(FieldList& f) override;
  void Update() override;
  void OnTriggerStay(Collider& other) override;
  void OnTriggerExit(Collider& other) override;
};

void RegisterDemoComponents();

}  // namespace fw::demo
