/*
 * Carries calls from the game to public methods of a Java object and brings the Java side's
 * answers back. Outgoing calls run at once on the calling thread, inside a local frame, and a Java
 * exception comes back as error text. Incoming messages go another way: the native entry finds the
 * live host through gActive and queues the message, and Tick later posts it to the sink. Where
 * both locks are held, gActiveMutex is taken before the host's own mutex_.
 */
#include "platform/host/jni_host.h"

#include <stdexcept>
#include <utility>

namespace fw {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr jint kPublic = 0x1;  // java.lang.reflect.Modifier.PUBLIC

// The host that the native entry delivers to. Guarded so that a message arriving while the
// host is being destroyed is refused instead of reaching freed memory.
std::mutex gActiveMutex;
JniHost* gActive = nullptr;

// Expects a valid code point; the caller swaps lone surrogates for kReplacement first. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Every local reference made inside is released on the way out, whichever way that is.
class LocalFrame {
 public:
  // A failed push leaves a Java exception pending and no frame to pop, so ok_ also decides whether
  // the destructor pops.
  explicit LocalFrame(JNIEnv* env) : env_(env), ok_(env->PushLocalFrame(16) == JNI_OK) {}
  ~LocalFrame() {
    if (ok_) env_->PopLocalFrame(nullptr);
  }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;
  bool ok() const { return ok_; }

 private:
  JNIEnv* env_;
  bool ok_;
};

std::string FromJava(JNIEnv* env, jstring text) {
  // A null Java string reads as an empty one, so a message may carry a null value.
  if (!text) return {};
  const jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<size_t>(length), u'\0');
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  return Utf16ToUtf8(units);
}

jstring ToJava(JNIEnv* env, std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  // NewString takes UTF-16 units; NewStringUTF would expect Java's modified UTF-8, which encodes
  // characters outside the BMP differently. A null result means an exception is pending, which the
  // caller must take.
  return env->NewString(reinterpret_cast<const jchar*>(units.data()),
                        static_cast<jsize>(units.size()));
}

// Clears the pending exception and says what it was ("java.lang.IllegalStateException: …").
std::string TakeException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  // Cleared before anything else, because FindClass and the calls after it may not run with an
  // exception pending.
  env->ExceptionClear();
  if (!thrown) return "an unknown error";
  jclass objectClass = env->FindClass("java/lang/Object");
  jmethodID toString =
      objectClass ? env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;") : nullptr;
  jstring text = toString ? static_cast<jstring>(env->CallObjectMethod(thrown, toString)) : nullptr;
  if (env->ExceptionCheck() || !text) {
    env->ExceptionClear();
    return "an exception that cannot describe itself";
  }
  return FromJava(env, text);
}

// True when the method is public (a private or package method of the host is not an entry).
bool IsPublic(JNIEnv* env, jclass cls, jmethodID id) {
  // GetMethodID finds methods whatever their access, so the modifiers are read by reflection. A
  // failed step leaves null, which skips the steps after it, and the method then counts as not
  // public.
  jobject reflected = env->ToReflectedMethod(cls, id, JNI_FALSE);
  jclass methodClass = reflected ? env->GetObjectClass(reflected) : nullptr;
  jmethodID getModifiers =
      methodClass ? env->GetMethodID(methodClass, "getModifiers", "()I") : nullptr;
  const jint modifiers = getModifiers ? env->CallIntMethod(reflected, getModifiers) : 0;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return false;
  }
  return (modifiers & kPublic) != 0;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      c = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      c = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      c = lead & 0x07;
      least = 0x10000;
    } else {
      // A stray continuation byte or an impossible lead byte costs one replacement character and
      // one byte of input.
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    for (; j <= i + extra; ++j) {
      if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) break;
      c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    // The loop stops early at a byte that is not a continuation, so E2 82 41 gives one U+FFFD and
    // then a normal 'A'. The check against least refuses overlong forms: C0 80 decodes to 0, below
    // 0x80.
    const bool complete = j == i + 1 + extra;
    if (!complete || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += static_cast<char16_t>(kReplacement);
      i = j;  // resynchronise on the byte that broke the sequence
      continue;
    }
    i = j;
    if (c >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and lower
      // ten bits DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // Only a high surrogate directly followed by a low one is a pair, and it consumes both units.
    // Either half alone, also at the end of the text, falls to the replacement below.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

JniHost::JniHost(JNIEnv* env, jobject host) {
  if (!env || !host) throw std::invalid_argument("JniHost: no Java environment or host object");
  if (env->GetJavaVM(&vm_) != JNI_OK) throw std::runtime_error("JniHost: no Java VM");
  // Held to the end of the constructor, so two hosts cannot both find the slot free. gActive is
  // set last: if the constructor throws, no destructor runs to reset it.
  std::lock_guard lock(gActiveMutex);
  if (gActive) throw std::logic_error("JniHost: another host is live");
  host_ = env->NewGlobalRef(host);
  if (!host_) throw std::runtime_error("JniHost: out of Java memory");
  gActive = this;
}

JniHost::~JniHost() {
  {
    // The native entries use gActive while holding this lock, so once it is released here no Java
    // thread is still inside this host or can reach it again.
    std::lock_guard lock(gActiveMutex);
    gActive = nullptr;
  }
  if (JNIEnv* env = Env()) env->DeleteGlobalRef(host_);
}

// A JNIEnv belongs to one thread, so it is looked up for the current thread each time instead of
// being stored. Null means the thread has no usable environment.
JNIEnv* JniHost::Env() {
  JNIEnv* env = nullptr;
  const jint state = vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (state == JNI_OK) return env;
  if (state != JNI_EDETACHED) return nullptr;
    // The game thread stays attached for its life; the VM detaches it when the process ends.
#ifdef __ANDROID__
  if (vm_->AttachCurrentThread(&env, nullptr) != JNI_OK) return nullptr;
#else
  // The desktop JNI header declares this parameter as void**, Android's as JNIEnv**.
  if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
#endif
  return env;
}

// The caller must have a LocalFrame open, since the class and reflection objects made here are
// local references that nothing here deletes.
std::optional<HostError> JniHost::Invoke(std::string_view method, const char* signature,
                                         const jvalue* args) {
  // GetMethodID needs a terminated string, which a string_view does not promise.
  const std::string name(method);
  JNIEnv* env = Env();
  if (!env) return HostError{"host: no Java environment for " + name};
  jclass cls = env->GetObjectClass(host_);
  jmethodID id = env->GetMethodID(cls, name.c_str(), signature);
  if (!id) {
    // A failed lookup leaves NoSuchMethodError pending, and further JNI calls need it cleared.
    env->ExceptionClear();
    return HostError{"host: no method " + name + signature};
  }
  if (!IsPublic(env, cls, id))
    return HostError{"host: method " + name + signature + " is not public"};
  env->CallVoidMethodA(host_, id, args);
  if (env->ExceptionCheck()) return HostError{"host: " + name + " threw " + TakeException(env)};
  return std::nullopt;
}

std::optional<HostError> JniHost::Call(std::string_view method) {
  JNIEnv* env = Env();
  if (!env) return HostError{"host: no Java environment for " + std::string(method)};
  LocalFrame frame(env);
  if (!frame.ok()) return HostError{"host: " + TakeException(env)};
  auto error = Invoke(method, "()V", nullptr);
  // Set only after the call went through, so a failed request does not hold the game. An answer
  // sent during the call itself is not lost: it waits in the inbox until Tick, after this line.
  if (!error && (method == "UnlockItemVideo" || method == "StartGameButtonVideo"))
    videoPlaying_ = true;
  return error;
}

std::optional<HostError> JniHost::Call(std::string_view method, std::string_view a,
                                       std::string_view b, std::string_view c) {
  JNIEnv* env = Env();
  if (!env) return HostError{"host: no Java environment for " + std::string(method)};
  LocalFrame frame(env);
  if (!frame.ok()) return HostError{"host: " + TakeException(env)};
  jvalue args[3];
  const std::string_view texts[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    args[i].l = ToJava(env, texts[i]);
    // Strings already made for earlier arguments are released by the frame on this early return.
    if (!args[i].l) return HostError{"host: " + TakeException(env)};
  }
  return Invoke(method, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", args);
}

void JniHost::Enqueue(HostMessage message) {
  std::lock_guard lock(mutex_);
  inbox_.push_back(std::move(message));
}

size_t JniHost::pending() const {
  std::lock_guard lock(mutex_);
  return inbox_.size();
}

void JniHost::Tick(float) {
  std::deque<HostMessage> arrived;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the inbox and lets the lock go before delivery, so a receiver can cause new
    // messages without a deadlock. Those wait for the next Tick.
    arrived.swap(inbox_);
  }
  if (videoClosed_.exchange(false)) videoPlaying_ = false;
  for (auto& m : arrived) {
    // Cleared before posting, so a receiver that asks for another video from within the callback
    // keeps its new flag.
    if (m.object == "ADManager" && m.method == "Video_CallBack") videoPlaying_ = false;
    Post(std::move(m));
  }
}

}  // namespace fw

// Returns false when no game is running to take the message (it is not kept for a later one).
extern "C" JNIEXPORT jboolean JNICALL Java_org_fireworks_sandbox_NativeHost_sendMessage(
    JNIEnv* env, jclass, jstring object, jstring method, jstring value) {
  if (!object || !method) {
    if (jclass npe = env->FindClass("java/lang/NullPointerException"))
      env->ThrowNew(npe, "sendMessage: the object and the method must not be null");
    return JNI_FALSE;
  }
  // Converted before the lock is taken, which keeps the lock short.
  fw::HostMessage message{fw::FromJava(env, object), fw::FromJava(env, method),
                          fw::FromJava(env, value)};
  // Held through Enqueue, so the host cannot be destroyed between the null check and its use.
  std::lock_guard lock(fw::gActiveMutex);
  if (!fw::gActive) return JNI_FALSE;
  fw::gActive->Enqueue(std::move(message));
  return JNI_TRUE;
}

extern "C" JNIEXPORT void JNICALL Java_org_fireworks_sandbox_NativeHost_videoClosed(JNIEnv*,
                                                                                    jclass) {
  // Only raises an atomic flag; the next Tick turns it into videoPlaying_ on the game thread.
  std::lock_guard lock(fw::gActiveMutex);
  if (fw::gActive) fw::gActive->VideoClosed();
}
