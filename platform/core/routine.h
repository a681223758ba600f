#pragma once
// Resumable routines as C++20 coroutines:
//
//   fw::Routine Salvo() {
//     for (int i = 0; i < 5; ++i) {
//       Fire(i);
//       co_await fw::Wait(0.3f);
//     }
//   }
//   ...
//   StartRoutine(Salvo());
//
// A routine is owned by the behaviour that started it and stops with it. A wait made in frame k
// of d seconds ends in the first later frame whose game time has reached frame k's time plus d,
// so even a wait of 0 s ends no earlier than the next frame.
#include <coroutine>
#include <cstdint>
#include <exception>

namespace fw {

class Behaviour;

class Routine {
 public:
  struct promise_type {
    Behaviour* owner = nullptr;
    double dueTime = 0;     // game time at which the current wait ends
    uint64_t dueFrame = 0;  // and the first frame in which it may end
    bool waiting = false;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
  Routine& operator=(Routine&& other) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  // Hands the coroutine over to the scheduler.
  Handle Release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

// co_await Wait(seconds): suspends the routine for that much game time (at least one frame).
struct Wait {
  explicit Wait(double s) : seconds(s) {}
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

}  // namespace fw
