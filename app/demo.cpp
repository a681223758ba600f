#include "app/demo.h"

#include <cstdio>

#include "platform/core/registry.h"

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
  life = world().random().Range(minLife, maxLife);
  world().Destroy(gameObject(), life);
}

void DemoSpark::Update() { transform().Translate(Vec3(0.0f, speed * DeltaTime(), 0.0f)); }

void DemoSpark::OnDestroy() {
  Log("spark out at height " + Fixed(transform().position().y) + " after " + Fixed(life) + " s");
}

void RegisterDemoComponents() {
  auto& r = ComponentRegistry::Global();
  r.Add<DemoLauncher>("DemoLauncher");
  r.Add<DemoSpark>("DemoSpark");
}

}  // namespace fw::demo
