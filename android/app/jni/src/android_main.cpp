// The game on Android: SDL's activity starts SDL_main on the game's thread. The scene files
// are read from the APK through SDL's RWops (the same relative paths as on the desktop,
// "assets/scenes/main.json"), the settings live in the app's internal storage, the renderer
// runs on OpenGL ES 3.0, and the activity is the host (through JNI).
#include <SDL.h>
#include <SDL_system.h>
#include <jni.h>

#include <memory>
#include <string>

#include "app/desktop_runner.h"
#include "platform/core/asset_file.h"
#include "platform/host/jni_host.h"

namespace {

// APK asset names have no "./" and no leading "/".
std::string AssetName(const std::filesystem::path& path) {
  std::string name = path.lexically_normal().generic_string();
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  return name;
}

fw::AssetFile ReadFromApk(const std::filesystem::path& path) {
  fw::AssetFile file;
  SDL_RWops* rw = SDL_RWFromFile(AssetName(path).c_str(), "rb");
  if (!rw) {
    file.status = fw::AssetFile::Status::CannotOpen;
    file.error = SDL_GetError();
    return file;
  }
  const Sint64 size = SDL_RWsize(rw);
  if (size < 0) {
    file.status = fw::AssetFile::Status::ReadFailed;
    file.error = SDL_GetError();
  } else if (static_cast<std::uintmax_t>(size) > fw::kMaxAssetFileBytes) {
    file.status = fw::AssetFile::Status::TooLarge;
    file.error = "is larger than " + std::to_string(fw::kMaxAssetFileBytes) + " bytes";
  } else {
    file.bytes.resize(static_cast<size_t>(size));
    if (size > 0 && SDL_RWread(rw, file.bytes.data(), static_cast<size_t>(size), 1) != 1) {
      file.status = fw::AssetFile::Status::ReadFailed;
      file.error = SDL_GetError();
      file.bytes.clear();
    }
  }
  SDL_RWclose(rw);
  return file;
}

// The activity's safeInsets(): top, right, bottom, left in pixels. Left at zero on any failure.
void ReadSafeArea(JNIEnv* env, jobject activity, fw::RunnerOptions& options) {
  jclass cls = env->GetObjectClass(activity);
  jmethodID id = env->GetMethodID(cls, "safeInsets", "()[I");
  auto insets = id ? static_cast<jintArray>(env->CallObjectMethod(activity, id)) : nullptr;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return;
  }
  if (!insets || env->GetArrayLength(insets) != 4) return;
  jint v[4] = {0, 0, 0, 0};
  env->GetIntArrayRegion(insets, 0, 4, v);
  options.safeTop = v[0];
  options.safeRight = v[1];
  options.safeBottom = v[2];
  options.safeLeft = v[3];
  env->DeleteLocalRef(insets);
  env->DeleteLocalRef(cls);
}

}  // namespace

extern "C" int SDL_main(int, char*[]) {
  fw::SetAssetFileReader(ReadFromApk);

  fw::RunnerOptions options;
  options.fullscreen = true;
  options.gles = true;
  if (const char* storage = SDL_AndroidGetInternalStoragePath()) options.dataDir = storage;

  auto* env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
  auto activity = static_cast<jobject>(SDL_AndroidGetActivity());
  if (!env || !activity) {
    SDL_Log("fireworks: no activity to host the game");
    return 1;
  }
  ReadSafeArea(env, activity, options);
  auto host = std::make_unique<fw::JniHost>(env, activity);
  env->DeleteLocalRef(activity);
  return fw::RunDesktop(options, std::move(host));
}
