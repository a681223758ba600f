#pragma once
// Ref<T>: a reference to a scene object or component that reads empty once its target has been
// destroyed. Game code keeps Refs, never raw pointers, across frames.
//
// Each object and component owns a small "alive" token; a Ref holds a weak pointer to it. The
// token dies when destruction takes effect (end of frame), so a Ref stays valid for the rest of
// the frame in which Destroy was called, as game code expects.
#include <cstddef>
#include <memory>
#include <type_traits>

namespace fw {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT: implicit on purpose, `ref = nullptr` reads naturally
  Ref(T* target) {        // NOLINT
    if (target) {
      ptr_ = target;
      alive_ = target->AliveToken();
    }
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.get()) {}  // NOLINT

  // The target, or null once it has been destroyed.
  T* get() const { return (ptr_ && !alive_.expired()) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

  void reset() {
    ptr_ = nullptr;
    alive_.reset();
  }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<const void> alive_;
};

}  // namespace fw
