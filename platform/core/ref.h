#pragma once
// Ref<T>: a reference to a scene object or component that reads empty once its target has been
// destroyed. Game code keeps Refs, never raw pointers, across frames.
//
// Each object and component owns a small "alive" token; a Ref holds a weak pointer to it. The
// token dies when destruction takes effect (end of frame), so a Ref stays valid for the rest of
// the frame in which Destroy was called, as game code expects.
//
// A Ref's destructor only empties it, so a class-wide Ref (`static inline Ref<X> Instance`)
// reads empty and can be assigned at any moment of shutdown, even after its own destructor ran.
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
      alive() = target->AliveToken();
    }
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.get()) {}  // NOLINT

  // The target, or null once it has been destroyed.
  Ref(const Ref& other) : ptr_(other.ptr_) { alive() = other.alive(); }
  Ref(Ref&& other) noexcept : ptr_(other.ptr_) { alive() = std::move(other.alive()); }
  Ref& operator=(const Ref& other) {
    if (this == &other) return *this;
    ptr_ = other.ptr_;
    alive() = other.alive();
    return *this;
  }
  Ref& operator=(Ref&& other) noexcept {
    if (this == &other) return *this;
    ptr_ = other.ptr_;
    alive() = std::move(other.alive());
    return *this;
  }
  ~Ref() { reset(); }

  T* get() const { return (ptr_ && !alive().expired()) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

  void reset() {
    ptr_ = nullptr;
    alive().reset();
  }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  std::weak_ptr<const void>& alive() { return storage_.alive; }
  const std::weak_ptr<const void>& alive() const { return storage_.alive; }

  T* ptr_ = nullptr;
  // Never destroyed, only emptied (see the top of the file).
  union Storage {
    constexpr Storage() noexcept : alive() {}
    ~Storage() {}
    std::weak_ptr<const void> alive;
  } storage_;
};

}  // namespace fw
