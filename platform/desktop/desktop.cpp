/*
 * Supplies the one text that names the desktop back ends.
 */
#include "platform/desktop/desktop.h"

namespace fw {
const char* DesktopBackendName() { return "SDL2 + OpenGL 3.3 + OpenAL Soft"; }
}  // namespace fw
