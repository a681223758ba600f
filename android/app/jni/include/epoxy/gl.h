#pragma once
// The engine includes <epoxy/gl.h> for its GL entry points. On Android the OpenGL ES 3.0 entry
// points come straight from libGLESv3, so this stands in for the loader with the three queries
// the renderer and window make.
// gl3.h first: gl2ext.h takes GL_APIENTRY from the platform header gl3.h brings in.
#include <GLES3/gl3.h>
// clang-format off
#include <GLES2/gl2ext.h>
// clang-format on
#include <stdbool.h>
#include <stdio.h>
#include <string.h>

static inline bool epoxy_is_desktop_gl(void) { return false; }

// 30 for OpenGL ES 3.0, 32 for 3.2 (as epoxy reports it).
static inline int epoxy_gl_version(void) {
  int major = 0, minor = 0;
  const char* v = (const char*)glGetString(GL_VERSION);  // "OpenGL ES 3.2 ..."
  if (!v || sscanf(v, "OpenGL ES %d.%d", &major, &minor) != 2) return 0;
  return major * 10 + minor;
}

static inline bool epoxy_has_gl_extension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* e = (const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i);
    if (e && strcmp(e, name) == 0) return true;
  }
  return false;
}
