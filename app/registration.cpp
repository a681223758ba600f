/*
 * Registers the demo components on the first call; later calls do nothing.
 */
#include "app/registration.h"

#include "app/demo.h"

namespace fw {

void RegisterAllComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  demo::RegisterDemoComponents();
}

}  // namespace fw
