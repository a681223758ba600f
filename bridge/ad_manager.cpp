#include "bridge/ad_manager.h"

#include <exception>

namespace game {

namespace {
constexpr ADName kAllAds[] = {ADName::None, ADName::UnlockItemVideo, ADName::StartGameButtonVideo,
                              ADName::SelectItemAD, ADName::AutoAd30};
}  // namespace

const char* ADNameText(ADName name) {
  switch (name) {
    case ADName::None:
      return "None";
    case ADName::UnlockItemVideo:
      return "UnlockItemVideo";
    case ADName::StartGameButtonVideo:
      return "StartGameButtonVideo";
    case ADName::SelectItemAD:
      return "SelectItemAD";
    case ADName::AutoAd30:
      return "AutoAd30";
  }
  return "None";
}

// The host is not ours: no host, no such method or a host-side error come back as an error,
// which reads as done. Anything thrown is a fault of ours, left to the frame's guard to report.
void HostCall(fw::World& world, std::string_view method) { (void)world.host().Call(method); }

void HostCall(fw::World& world, std::string_view method, std::string_view a, std::string_view b,
              std::string_view c) {
  (void)world.host().Call(method, a, b, c);
}

void ADManager::ShowAD(fw::World& world, ADName adName, CallBack callback) {
  if (adName == ADName::None) return;
  if (!instance) CreateInstance(world);
  currentAD = adName;
  SetCallBack(adName, std::move(callback));
  ShowAD(world, std::string(ADNameText(adName)));
}

ADManager* ADManager::Instance(fw::World& world) {
  if (instance) return instance.get();
  if (auto* found = world.FindObjectOfType<ADManager>()) {
    instance = found;
    return found;
  }
  return CreateInstance(world);
}

ADManager::CallBackMap& ADManager::CallBackDictionary() {
  if (!callBackDictionary) InitCallBacks();
  return *callBackDictionary;
}

ADManager* ADManager::CreateInstance(fw::World& world) {
  fw::GameObject* object = world.CreateObject(kObjectName);
  auto* manager = object->AddComponent<ADManager>();
  instance = manager;
  InitCallBacks();
  return manager;
}

void ADManager::InitCallBacks() {
  CallBackMap map;
  for (ADName name : kAllAds) map[name] = CallBack{};
  callBackDictionary = std::move(map);
}

void ADManager::SetCallBack(ADName adName, CallBack callback) {
  CallBackDictionary()[adName] = std::move(callback);
}

void ADManager::ShowAD(fw::World& world, const std::string& adName) {
  world.log().Write("ShowAD:" + adName);
  HostCall(world, adName);
}

void ADManager::Video_CallBack() {
  Log("视频回调");
  // A copy: the callback may request another ad, which replaces the stored one.
  const CallBack callback = CallBackDictionary()[currentAD];
  if (callback) callback();
}

void ADManager::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("autoBannerRunning", autoBannerRunning, fw::FieldKind::Runtime);
}

void ADManager::Awake() {
  if (!instance) instance = this;
  RegisterHostReceiver("Video_CallBack", [this](const std::string&) { Video_CallBack(); });
}

void ADManager::Start() {
  if (!callBackDictionary) InitCallBacks();
  StartRoutine(AutoBannner());
  world().DontDestroyOnLoad(gameObject());
}

void ADManager::OnDestroy() {
  // Only a world's end destroys the registered manager; the next world starts clean.
  if (instance.get() != this) return;
  instance.reset();
  currentAD = ADName::None;
  callBackDictionary.reset();
}

fw::Routine ADManager::AutoBannner() {
  autoBannerRunning = true;
  while (autoBannerRunning) {
    co_await fw::Wait(kAutoFirstDelay);
    ShowAD(world(), ADName::AutoAd30);
    co_await fw::Wait(kAutoRestDelay);
  }
}

}  // namespace game
