// The game as a shared library for the desktop JVM: the Java test (JniHostTest.java) opens a
// scene with its own host object behind a JniHost, steps frames when it likes and reads the
// world back (dumps, log lines, stored settings). Everything here runs on the Java thread that
// drives the game, which is the game's thread.
#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "app/session.h"
#include "platform/core/settings.h"
#include "platform/headless/dump.h"
#include "platform/host/jni_host.h"

namespace {

constexpr double kFrame = 1.0 / 64.0;

struct Session {
  fw::World world;
  fw::LogCapture log{world.log()};
  std::unique_ptr<fw::ScriptPlayer> player;
};
std::unique_ptr<Session> gSession;

std::string Text(JNIEnv* env, jstring text) {
  if (!text) return {};
  std::u16string units(static_cast<size_t>(env->GetStringLength(text)), u'\0');
  env->GetStringRegion(text, 0, static_cast<jsize>(units.size()),
                       reinterpret_cast<jchar*>(units.data()));
  return fw::Utf16ToUtf8(units);
}

jstring Java(JNIEnv* env, const std::string& text) {
  const std::u16string units = fw::Utf8ToUtf16(text);
  return env->NewString(reinterpret_cast<const jchar*>(units.data()),
                        static_cast<jsize>(units.size()));
}

jstring Error(JNIEnv* env, const std::optional<fw::HostError>& error) {
  return error ? Java(env, error->message) : nullptr;
}

}  // namespace

// Returns null on success, else what went wrong.
extern "C" JNIEXPORT jstring JNICALL Java_GameDriver_open(JNIEnv* env, jclass, jobject host,
                                                          jstring scene, jstring script,
                                                          jstring dataDir) {
  gSession.reset();
  auto session = std::make_unique<Session>();
  fw::RunnerOptions options;
  options.headless = true;
  options.scene = Text(env, scene);
  options.script = Text(env, script);
  options.dataDir = Text(env, dataDir);
  options.dt = kFrame;
  fw::ScriptParseResult parsed;
  if (!options.script.empty()) {
    parsed = fw::ParseScriptFile(options.script);
    if (!parsed.ok()) return Java(env, parsed.error);
  }
  std::unique_ptr<fw::JniHost> bridge;
  try {
    bridge = std::make_unique<fw::JniHost>(env, host);
  } catch (const std::exception& e) {
    return Java(env, e.what());
  }
  std::string error;
  if (!fw::SetUpWorld(session->world, options, std::make_unique<fw::NullAudioDevice>(),
                      std::move(bridge), error))
    return Java(env, error);
  session->player = std::make_unique<fw::ScriptPlayer>(parsed.commands, options.script);
  session->world.StartScene();
  gSession = std::move(session);
  return nullptr;
}

extern "C" JNIEXPORT void JNICALL Java_GameDriver_close(JNIEnv*, jclass) { gSession.reset(); }

extern "C" JNIEXPORT void JNICALL Java_GameDriver_step(JNIEnv*, jclass, jint frames) {
  if (!gSession) return;
  for (jint i = 0; i < frames; ++i) {
    gSession->player->BeforeFrame(gSession->world, kFrame);
    gSession->world.Step(static_cast<float>(kFrame));
  }
}

extern "C" JNIEXPORT jdouble JNICALL Java_GameDriver_time(JNIEnv*, jclass) {
  return gSession ? gSession->world.time() : 0.0;
}

// The object's dump as JSON, or null when there is no such object.
extern "C" JNIEXPORT jstring JNICALL Java_GameDriver_dump(JNIEnv* env, jclass, jstring path) {
  if (!gSession) return nullptr;
  const fw::GameObject* object = gSession->world.Find(Text(env, path));
  return object ? Java(env, fw::DumpObject(*object).dump()) : nullptr;
}

extern "C" JNIEXPORT jobjectArray JNICALL Java_GameDriver_log(JNIEnv* env, jclass) {
  const std::vector<std::string> none;
  const auto& lines = gSession ? gSession->log.lines() : none;
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
  if (!out) return nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    jstring line = Java(env, lines[i]);
    if (!line) return nullptr;
    env->SetObjectArrayElement(out, static_cast<jsize>(i), line);
    env->DeleteLocalRef(line);
  }
  return out;
}

extern "C" JNIEXPORT jint JNICALL Java_GameDriver_storedInt(JNIEnv* env, jclass, jstring key) {
  return gSession ? gSession->world.settings().GetInt(Text(env, key), -1) : -1;
}

// A host call as the game makes it; null when it went through, else the error.
extern "C" JNIEXPORT jstring JNICALL Java_GameDriver_call(JNIEnv* env, jclass, jstring method) {
  if (!gSession) return Java(env, "no game");
  return Error(env, gSession->world.host().Call(Text(env, method)));
}

extern "C" JNIEXPORT jstring JNICALL Java_GameDriver_call3(JNIEnv* env, jclass, jstring method,
                                                           jstring a, jstring b, jstring c) {
  if (!gSession) return Java(env, "no game");
  return Error(env, gSession->world.host().Call(Text(env, method), Text(env, a), Text(env, b),
                                                Text(env, c)));
}

extern "C" JNIEXPORT jboolean JNICALL Java_GameDriver_videoPlaying(JNIEnv*, jclass) {
  return gSession && gSession->world.host().videoPlaying() ? JNI_TRUE : JNI_FALSE;
}
