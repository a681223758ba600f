#pragma once
// The host bridge on the phone: host calls go to public methods of a Java object (the host
// activity) through JNI, and the Java side answers through the native entry
//
//   org.fireworks.sandbox.NativeHost.sendMessage(String object, String method, String value)
//
// which may be called from any Java thread. A message is queued here and handed to the world
// by Tick, on the game thread at the start of the next frame, so the world only ever sees it
// between frame ticks and delivers it to registered receivers only.
//
//   auto host = std::make_unique<fw::JniHost>(env, activity);  // env of the game thread
//   world.SetHost(std::move(host));                          // live: messages are accepted
//
// Host methods: "Name()V" for the calls without arguments, "Name(String, String, String)V" for
// the ones with three strings. A missing method or a Java exception is returned as the error
// (with the exception's text) and cleared, so the game thread never runs on with one pending.
// Strings cross as UTF-16, so characters outside the BMP survive both ways.
#include <jni.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host.h"

namespace fw {

class JniHost final : public HostBridge {
 public:
  // `host` is the Java host object; a global reference to it is kept. While this host lives,
  // the native entry delivers to it; only one JniHost may live at a time (std::logic_error).
  JniHost(JNIEnv* env, jobject host);
  ~JniHost() override;
  JniHost(const JniHost&) = delete;
  JniHost& operator=(const JniHost&) = delete;

  std::optional<HostError> Call(std::string_view method) override;
  std::optional<HostError> Call(std::string_view method, std::string_view a, std::string_view b,
                                std::string_view c) override;
  // Hands the queued messages to the world, in the order they arrived (game thread).
  void Tick(float seconds) override;

  // Any thread: queues a message for the next frame.
  void Enqueue(HostMessage message);
  size_t pending() const;
  // From a rewarded video's call that went through until its "Video_CallBack" is handed on,
  // or until the host says the video closed unwatched (NativeHost.videoClosed()).
  bool videoPlaying() const override { return videoPlaying_; }
  // Any thread: the video was closed without its reward; the game stops waiting for it.
  void VideoClosed() { videoClosed_ = true; }

 private:
  JNIEnv* Env();
  std::optional<HostError> Invoke(std::string_view method, const char* signature,
                                  const jvalue* args);

  JavaVM* vm_ = nullptr;
  jobject host_ = nullptr;
  mutable std::mutex mutex_;
  std::deque<HostMessage> inbox_;
  bool videoPlaying_ = false;  // game thread only
  std::atomic<bool> videoClosed_ = false;
};

// Text conversions for the Java side (bad input becomes U+FFFD rather than being dropped).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace fw
