#pragma once
// Class-wide event lists: "tell me whenever any rocket spawns".
//
//   static inline fw::EventList<GameObject*> OnSpawn;
//   OnSpawn.Subscribe(fw::Callback<GameObject*>::Bind<&Tracker::Spawned>(this));
//   OnSpawn.Raise(rocket);
//   OnSpawn.Unsubscribe(fw::Callback<GameObject*>::Bind<&Tracker::Spawned>(this));
//
// A Callback has an identity (object + member function, or a token) so the same operation can
// be built again to unsubscribe it. Lists are copy-on-write snapshots: a raise calls exactly the
// callbacks subscribed when it started, so callbacks may subscribe or unsubscribe freely, from
// any thread.
//
// A list is safe to touch at any moment of shutdown: its destructor only empties it and leaves
// the storage in place, so an object destroyed after the static lists (a world held by a static
// that outlives them) can still unsubscribe; a raise then calls nobody.
#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace fw {

// Identity for callbacks that are not a bound member function (lambdas, free functions).
struct CallbackToken {
  uint64_t value = 0;
  bool operator==(const CallbackToken&) const = default;
};

// Never returns the same token twice in one run; never returns the empty token 0.
inline CallbackToken NewCallbackToken() {
  static std::atomic<uint64_t> next{1};
  return {next.fetch_add(1, std::memory_order_relaxed)};
}

namespace detail {

template <class M>
struct MethodObject;
template <class C, class R, class... A>
struct MethodObject<R (C::*)(A...)> {
  using Type = C;
};
template <class C, class R, class... A>
struct MethodObject<R (C::*)(A...) noexcept> {
  using Type = C;
};
template <class C, class R, class... A>
struct MethodObject<R (C::*)(A...) const> {
  using Type = const C;
};
template <class C, class R, class... A>
struct MethodObject<R (C::*)(A...) const noexcept> {
  using Type = const C;
};

// One distinct, never-merged address per member function: writable objects cannot be folded
// together the way identical functions or constants can.
template <auto Method>
inline char methodTag = 0;

}  // namespace detail

template <class... Args>
class Callback {
 public:
  // "None": calling it does nothing.
  Callback() = default;

  Callback(CallbackToken token, std::function<void(Args...)> fn)
      : token_(token.value), fn_(std::move(fn)) {
    assert(token.value != 0 && "callback token must come from NewCallbackToken()");
  }

  template <auto Method>
  static Callback Bind(typename detail::MethodObject<decltype(Method)>::Type* obj) {
    assert(obj != nullptr && "binding a member function to a null object");
    Callback cb;
    cb.object_ = obj;
    cb.method_ = &detail::methodTag<Method>;
    cb.fn_ = [obj](Args... args) { std::invoke(Method, obj, std::forward<Args>(args)...); };
    return cb;
  }

  void operator()(Args... args) const {
    if (fn_) fn_(std::forward<Args>(args)...);
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }

  // Identity only: two lambdas under one token are the same callback.
  friend bool operator==(const Callback& a, const Callback& b) {
    return a.object_ == b.object_ && a.method_ == b.method_ && a.token_ == b.token_;
  }

 private:
  const void* object_ = nullptr;
  const void* method_ = nullptr;
  uint64_t token_ = 0;
  std::function<void(Args...)> fn_;
};

template <class... Args>
class EventList {
 public:
  using CallbackType = Callback<Args...>;

  constexpr EventList() noexcept = default;
  ~EventList() { Clear(); }
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  void Subscribe(CallbackType callback) {
    assert(callback && "subscribing an empty callback");
    Update([&](const List* current) -> std::optional<List> {
      List next = current != nullptr ? *current : List{};
      next.push_back(callback);
      return next;
    });
  }

  // Removes the first occurrence only, so two subscriptions need two unsubscribes.
  void Unsubscribe(const CallbackType& callback) {
    Update([&](const List* current) -> std::optional<List> {
      if (current == nullptr) return std::nullopt;
      for (size_t i = 0; i < current->size(); ++i) {
        if ((*current)[i] == callback) {
          List next;
          next.reserve(current->size() - 1);
          next.insert(next.end(), current->begin(), current->begin() + static_cast<long>(i));
          next.insert(next.end(), current->begin() + static_cast<long>(i) + 1, current->end());
          return next;
        }
      }
      return std::nullopt;
    });
  }

  void Raise(Args... args) const {
    const Snapshot snapshot = storage_.list.load(std::memory_order_acquire);
    if (!snapshot) return;
    for (const CallbackType& callback : *snapshot) callback(args...);
  }

  size_t Count() const {
    const Snapshot snapshot = storage_.list.load(std::memory_order_acquire);
    return snapshot ? snapshot->size() : 0;
  }

  void Clear() { storage_.list.store(nullptr, std::memory_order_release); }

 private:
  using List = std::vector<CallbackType>;
  using Snapshot = std::shared_ptr<const List>;

  // Copy-on-write: build the next list from the current one and swap it in only if nobody
  // changed the list meanwhile; otherwise rebuild from what they left. Holding `current`
  // keeps its list alive, so a matching pointer really is the same list.
  template <class MakeNext>
  void Update(MakeNext makeNext) {
    Snapshot current = storage_.list.load(std::memory_order_acquire);
    for (;;) {
      std::optional<List> next = makeNext(current.get());
      if (!next) return;
      Snapshot replacement =
          next->empty() ? nullptr : std::make_shared<const List>(std::move(*next));
      if (storage_.list.compare_exchange_weak(current, std::move(replacement),
                                              std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
        return;
      }
    }
  }

  // Never destroyed (see the top of the file); an empty atomic holds nothing to release.
  union Storage {
    constexpr Storage() noexcept : list() {}
    ~Storage() {}
    std::atomic<Snapshot> list;
  } storage_;
};

}  // namespace fw
