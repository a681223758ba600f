#pragma once
// Camera projection moved to the scene view (platform/core/scene_view.h), which every service
// may use; this header stays for code that named it.
#include "platform/core/scene_view.h"
