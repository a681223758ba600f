#pragma once
// ADManager: asks the phone's host activity for ads, by name, and runs the completion callback
// of the most recent request when the host reports a finished video. It also asks for an ad on
// its own every 30 s (the first 5 s after it goes live).
//
//   ADManager::ShowAD(world(), ADName::SelectItemAD);                 // no callback
//   ADManager::ShowAD(world(), ADName::UnlockItemVideo,
//                     fw::Callback<>(token, [this] { Unlocked(); }));  // runs on Video_CallBack
//
// Only the most recent request keeps its callback: an ad requested in between takes the
// completion. Host failures (no host, no such method) are dropped; the game goes on.
//
// The manager lives on a scene object named "ADManager" (the host addresses it by that name);
// a scene without one gets it created by the first ShowAD. Its class-wide state (registration,
// current ad, callbacks) is cleared when the registered manager is destroyed, which happens
// only when its world ends.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/event_list.h"
#include "platform/core/fields.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"
#include "platform/core/world.h"

namespace game {

// The text of a value's name is the host method that shows that ad.
enum class ADName : int32_t {
  None = 0,
  UnlockItemVideo = 1,
  StartGameButtonVideo = 2,
  SelectItemAD = 3,
  AutoAd30 = 4,
};

// "UnlockItemVideo" for ADName::UnlockItemVideo; "None" for None.
const char* ADNameText(ADName name);

// A host call as the whole bridge makes it: every failure the host reports (no host activity,
// no such method, an error inside the host) is dropped, nothing logged, and the caller goes on.
// An exception is not a host failure: it passes to the frame's guard, which logs it.
void HostCall(fw::World& world, std::string_view method);
void HostCall(fw::World& world, std::string_view method, std::string_view a, std::string_view b,
              std::string_view c);

class ADManager : public fw::Behaviour {
 public:
  static constexpr const char* kObjectName = "ADManager";
  static constexpr float kAutoFirstDelay = 5.0f;  // s after going live
  static constexpr float kAutoRestDelay = 25.0f;  // s after each automatic request

  using CallBack = fw::Callback<>;
  using CallBackMap = std::map<ADName, CallBack>;

  // Requests an ad; `callback` may be none. None is never sent to the host.
  static void ShowAD(fw::World& world, ADName adName, CallBack callback = {});

  // The registered manager; else any manager found in the scene; else a new one.
  static ADManager* Instance(fw::World& world);
  static ADName CurrentAD() { return currentAD; }
  // Creates the map (every ad mapped to none) when it is absent.
  static CallBackMap& CallBackDictionary();

  // A new object "ADManager" with a manager, registered, with every callback reset.
  static ADManager* CreateInstance(fw::World& world);
  // Maps each of the five ads to no callback.
  static void InitCallBacks();

  // Host message: the most recent ad's video finished.
  void Video_CallBack();

  bool AutoBannerRunning() const { return autoBannerRunning; }

  void DeclareFields(fw::FieldList& f) override;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  static void SetCallBack(ADName adName, CallBack callback);
  // One host call without arguments; failures dropped.
  static void ShowAD(fw::World& world, const std::string& adName);
  fw::Routine AutoBannner();  // AutoBannner: the automatic-ads routine

  static inline fw::Ref<ADManager> instance;
  static inline ADName currentAD = ADName::None;
  static inline std::optional<CallBackMap> callBackDictionary;

  bool autoBannerRunning = false;
};

}  // namespace game
