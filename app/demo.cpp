/*
 * Behaviours of a small demo scene that show their work through the log. A launcher routine clones
 * sparks on a timer; each spark then draws its own lifetime, schedules its own removal and climbs
 * until that comes. The others report button presses and trigger contacts, or glide between two
 * points. RegisterDemoComponents enters them in the global registry, so it must run before they
 * are looked up there by name.
 */
#include "app/demo.h"

#include <cmath>
#include <cstdio>

#include "platform/core/registry.h"
#include "platform/core/scene_call.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui.h"

namespace fw::demo {
namespace {
std::string Fixed(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
  return buf;
}
}  // namespace

void DemoLauncher::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("spark", spark);
  f.Add("interval", interval);
  f.Add("spread", spread);
  f.Add("launches", launches, FieldKind::Runtime);
}

void DemoLauncher::Start() { StartRoutine(Launch()); }

Routine DemoLauncher::Launch() {
  while (true) {
    if (spark) {
      const Vec3 at(world().random().Range(-spread, spread), 0.0f,
                    world().random().Range(-spread, spread));
      world().Instantiate(*spark, at, Quat(1, 0, 0, 0));
      ++launches;
      Log("launch " + std::to_string(launches) + " at " + Fixed(at.x) + " " + Fixed(at.z));
    }
    // The wait sits outside the if, so a launcher without a spark still gives up control each turn
    // instead of looping forever.
    co_await Wait(interval);
  }
}

void DemoSpark::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("minLife", minLife);
  f.Add("maxLife", maxLife);
  f.Add("speed", speed);
  f.Add("life", life, FieldKind::Runtime);
}

void DemoSpark::Start() {
  // One draw serves both as the delay of the destroy and as the figure OnDestroy logs.
  life = world().random().Range(minLife, maxLife);
  world().Destroy(gameObject(), life);
}

void DemoSpark::Update() { transform().Translate(Vec3(0.0f, speed * DeltaTime(), 0.0f)); }

void DemoSpark::OnDestroy() {
  Log("spark out at height " + Fixed(transform().position().y) + " after " + Fixed(life) + " s");
}

void DemoButtonProbe::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("button", button);
  f.Add("label", label);
}

void DemoButtonProbe::DeclareMethods(MethodList& m) {
  m.Add("Pressed", [this](const std::string& arg) {
    Log("pressed " + label + (arg.empty() ? "" : " " + arg));
  });
  m.Add("DropListeners", [this](const std::string&) {
    if (button) button->RemoveAllListeners();
    Log("dropped listeners of " + label);
  });
}

void DemoButtonProbe::Start() {
  if (button) button->AddListener([this] { Log("listener " + label); });
}

void DemoShuttle::DeclareFields(FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("from", from);
  f.Add("to", to);
  f.Add("period", period);
}

void DemoShuttle::Update() {
  // Position follows from the clock alone, so no error builds up over frames. With period 2, time
  // 0.5 gives phase 0.25 and t 0.5, halfway out; time 1.5 gives phase 0.75 and t 0.5 again,
  // halfway back. A period of zero or less holds the object at from.
  const float phase = period > 0 ? static_cast<float>(std::fmod(Time(), period) / period) : 0.0f;
  const float t = phase < 0.5f ? phase * 2.0f : 2.0f - phase * 2.0f;
  transform().SetPosition(from + (to - from) * t);
}

void DemoShuttle::OnTriggerStay(Collider& other) {
  Log("stay " + gameObject()->name() + " " + other.gameObject()->name());
}

void DemoShuttle::OnTriggerExit(Collider& other) {
  Log("exit " + gameObject()->name() + " " + other.gameObject()->name());
}

void RegisterDemoComponents() {
  auto& r = ComponentRegistry::Global();
  r.Add<DemoLauncher>("DemoLauncher");
  r.Add<DemoSpark>("DemoSpark");
  r.Add<DemoButtonProbe>("DemoButtonProbe");
  r.Add<DemoPointerProbe>("DemoPointerProbe");
  r.Add<DemoShuttle>("DemoShuttle");
}

}  // namespace fw::demo
