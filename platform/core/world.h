#pragma once
// The world: the running scene, its templates, the frame loop and the services behaviours reach
// (time, random, log, settings, assets, host bridge, engine systems).
//
// Frame loop (World::Step), in this order:
//   1. systems sample input                      (WorldSystem::BeginFrame)
//   2. pointer events are dispatched              (WorldSystem::DispatchPointer)
//   3. fixed physics steps, zero or more          (WorldSystem::FixedStep)
//   4. host messages are delivered
//   5. delayed calls that are due run
//   6. routines whose wait has ended resume
//   7. Start for every active behaviour that has not had it
//   8. Update for every active behaviour that has had Start
//   9. systems run their late work                (WorldSystem::LateFrame: particles, sound)
//  10. destroy requests take effect, children first
//  11. systems finish the frame                   (WorldSystem::EndFrame: drawing)
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "platform/core/object.h"
#include "platform/core/random.h"
#include "platform/core/routine.h"
#include "platform/host/host.h"

namespace fw {

class Settings;

// An engine service that takes part in the frame loop.
class WorldSystem {
 public:
  virtual ~WorldSystem() = default;
  virtual void BeginFrame(World&) {}
  virtual void DispatchPointer(World&) {}
  virtual void FixedStep(World&, float /*step*/) {}
  virtual void LateFrame(World&) {}
  virtual void EndFrame(World&) {}
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- objects ---------------------------------------------------------------------------
  // A new empty object at the scene root; live at once if the scene has started.
  GameObject* CreateObject(std::string name);
  // A new template root (the scene loader's catalogue, or tests).
  GameObject* CreateTemplate(std::string name);
  // A new child object of `parent`, keeping the parent's template or live state.
  GameObject* CreateChild(GameObject* parent, std::string name);

  // Clones `original` with its whole hierarchy at a world position and rotation, under
  // `parent` (null: scene root).
  GameObject* Instantiate(const GameObject& original, Vec3 position, Quat rotation,
                          GameObject* parent = nullptr);
  // Clones `original` under `parent`; with `worldPositionStays` the clone keeps the original's
  // world placement, otherwise its local values become local to the parent.
  GameObject* Instantiate(const GameObject& original, GameObject* parent = nullptr,
                          bool worldPositionStays = false);

  // Takes effect at the end of the frame (or of the frame in which `delay` has passed).
  void Destroy(GameObject* object, float delay = 0.0f);
  void Destroy(Component* component);

  const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
  const std::vector<std::unique_ptr<GameObject>>& templates() const { return templates_; }
  GameObject* FindTemplate(std::string_view name) const;
  // A slash path from a root object ("Canvas/Menu"); a leading "/" is allowed.
  GameObject* Find(std::string_view path) const;
  // Every active object with this tag, in scene order.
  std::vector<GameObject*> FindObjectsWithTag(std::string_view tag) const;
  // The first component of a class on an active object, in scene order.
  template <class T>
  T* FindObjectOfType() const {
    T* found = nullptr;
    VisitActive([&](GameObject& o) {
      if (!found) found = o.GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  // Every object of the live scene, depth first, including inactive ones (visit returns false
  // to stop).
  void VisitAll(const std::function<bool(GameObject&)>& visit) const;
  void VisitActive(const std::function<bool(GameObject&)>& visit) const;
  // Grows whenever what a walk of the scene meets may change: objects created, cloned,
  // destroyed, activated, deactivated or moved, components added or removed (behaviours'
  // enabled flags are not counted). Each object's treeVersion says whether its subtree did.
  uint64_t structureVersion() const { return structureVersion_; }
  // Grows whenever an object moves to another parent (SetParent), so that what a service keeps
  // of a tree (a subtree that came in whole brings what it holds) can tell it.
  uint64_t moves() const { return moves_; }

  // Marks a root object to survive UnloadScene.
  void DontDestroyOnLoad(GameObject* object);
  // Destroys every root object not marked to survive, and the templates, at once.
  void UnloadScene();

  // ---- the loop --------------------------------------------------------------------------
  // Awakes every active object of the loaded scene; the first Step does it if not done before.
  void StartScene();
  bool started() const { return started_; }
  void Step(float dt);

  // Whether the camera may shake on blasts. Off unless set: the window sets it, headless runs
  // only when asked for, so their dumps stay still.
  bool cameraShake() const { return cameraShake_; }
  void SetCameraShake(bool on) { cameraShake_ = on; }

  uint64_t frameCount() const { return frame_; }
  double time() const { return time_; }
  float deltaTime() const { return deltaTime_; }
  float fixedDeltaTime() const { return fixedDeltaTime_; }
  void SetFixedDeltaTime(float step) { fixedDeltaTime_ = step; }

  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }
  void SetScreenSize(int width, int height);
  // Pixels along each edge that the display's cutout or system bars cover: the canvases keep
  // their controls inside the rest.
  struct SafeArea {
    int top = 0, right = 0, bottom = 0, left = 0;
    bool operator==(const SafeArea&) const = default;
  };
  const SafeArea& safeArea() const { return safeArea_; }
  void SetSafeArea(SafeArea insets) { safeArea_ = insets; }

  // ---- services --------------------------------------------------------------------------
  Random& random() { return random_; }
  Log& log() { return log_; }
  AssetLibrary& assets() { return assets_; }
  // The stored settings; by default a file in the user's data directory.
  Settings& settings();
  void SetDataDirectory(const std::filesystem::path& directory);
  HostBridge& host() { return *host_; }
  void SetHost(std::unique_ptr<HostBridge> host);
  // Queued and delivered in the frame loop to registered receivers only.
  void PostHostMessage(HostMessage message);

  template <class T, class... A>
  T* AddSystem(A&&... args) {
    auto s = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = s.get();
    systems_.push_back(std::move(s));
    return raw;
  }
  template <class T>
  T* GetSystem() const {
    for (const auto& s : systems_) {
      // A final class is its exact type (ComponentAs): a compare instead of dynamic_cast's
      // search, for the services that look themselves up several times a frame.
      if constexpr (std::is_final_v<T>) {
        if (const WorldSystem& system = *s; typeid(system) == typeid(T))
          return static_cast<T*>(s.get());
      } else if (auto* t = dynamic_cast<T*>(s.get())) {
        return t;
      }
    }
    return nullptr;
  }

  // Runs a behaviour hook, logging anything it throws: nothing throws across the frame loop.
  template <class F>
  void Guard(const Component& where, const char* hook, F&& fn);

 private:
  friend class GameObject;
  friend class Behaviour;
  friend class Component;
  friend struct Wait;
  friend class SceneLoader;

  std::unique_ptr<GameObject> NewObject(std::string name);
  // Moves a staged hierarchy into the scene roots or the templates.
  GameObject* AdoptRoot(std::unique_ptr<GameObject> root);
  GameObject* AdoptTemplate(std::unique_ptr<GameObject> root);
  std::unique_ptr<GameObject> CloneTree(const GameObject& original, CloneMap& map);
  // `src` and `dst` are scratch lists, reused from component to component.
  void CloneComponents(const GameObject& original, GameObject& clone, const CloneMap& map,
                       FieldList& src, FieldList& dst);
  GameObject* CloneInto(const GameObject& original, GameObject* parent,
                        const std::function<void(GameObject&)>& place);

  void ActivateTree(GameObject& root);
  void DeactivateTree(GameObject& root);
  void AttachComponentLive(Component& c);
  void EnableBehaviour(Behaviour& b);
  void DisableBehaviour(Behaviour& b);
  void RefreshActive(GameObject& object, bool wasActive);

  struct Invocation {
    uint64_t id;
    Ref<Behaviour> owner;  // empty owner: an engine task (delayed destroy)
    bool hasOwner;
    double dueTime;
    uint64_t dueFrame;
    std::function<void()> fn;
  };
  void ScheduleInvoke(Behaviour* owner, std::function<void()> fn, double delay);
  void RunDueInvokes();

  struct RoutineEntry {
    RoutineId id;
    Behaviour* owner;
    Routine::Handle handle;
    bool running = false;
    bool stopRequested = false;
  };
  RoutineId StartRoutineFor(Behaviour& owner, Routine routine);
  void StopRoutine(RoutineId id);
  void StopRoutinesOf(const Behaviour& owner);
  void ResumeRoutine(RoutineId id);
  void ResumeDueRoutines();

  void RunStarts();
  void RunUpdates();
  void DeliverHostMessages();
  void ProcessDestroys();
  void DestroyNow(GameObject& object);
  void DestroyComponentNow(Component& component);
  void TearDown(GameObject& object);

  std::vector<std::unique_ptr<GameObject>>& SiblingsOf(GameObject& object);
  // Stamps `object` and every object above it with a new structureVersion.
  void StructureChanged(GameObject& object);

  std::vector<std::unique_ptr<GameObject>> roots_;
  std::vector<std::unique_ptr<GameObject>> templates_;
  // Live behaviours in order of first activation: the ones not started yet, and the ones whose
  // class has its own Update (the others' Update does nothing).
  std::vector<Ref<Behaviour>> unstarted_;
  std::vector<Ref<Behaviour>> updaters_;
  std::vector<Ref<GameObject>> destroyQueue_;
  struct CloneScratch {
    CloneMap map;
    FieldList src, dst;
  };
  CloneScratch cloneScratch_;
  std::vector<Ref<Component>> componentDestroyQueue_;
  bool cameraShake_ = false;
  std::vector<Invocation> invokes_;
  std::vector<RoutineEntry> routines_;
  std::vector<RoutineId> dueRoutines_;
  uint64_t nextId_ = 1;
  uint64_t structureVersion_ = 0;
  uint64_t moves_ = 0;
  std::deque<HostMessage> hostInbox_;
  std::vector<std::unique_ptr<WorldSystem>> systems_;

  bool started_ = false;
  uint64_t frame_ = 0;
  double time_ = 0.0;
  float deltaTime_ = 0.0f;
  float fixedDeltaTime_ = 0.02f;
  double fixedTime_ = 0.0;
  int screenWidth_ = 750;
  int screenHeight_ = 1334;
  SafeArea safeArea_;

  Random random_;
  Log log_;
  AssetLibrary assets_;
  std::filesystem::path dataDirectory_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<HostBridge> host_;
};

template <class F>
void World::Guard(const Component& where, const char* hook, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log_.Write(where.TypeName() + " on " + where.gameObject()->Path() + ": " + hook +
               " failed: " + e.what());
  } catch (...) {
    log_.Write(where.TypeName() + " on " + where.gameObject()->Path() + ": " + hook + " failed");
  }
}

}  // namespace fw
