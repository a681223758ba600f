/*
 * Saves the fireworks standing in the yard as a show file, lists saved shows as buttons and plays
 * one back. Playback runs from PlayListed or PlayFile into Play, which clears the yard and hands
 * over to Stage, delayed if anything had to go. Stage places the fireworks whose templates exist
 * and are unlocked, then gives the yard a lighting plan. The rows and `listings_` share their
 * indexes, so OpenShows rebuilds them together.
 */
#include "game/show_menu.h"

#include <algorithm>
#include <map>

#include "game/log_box_manager.h"
#include "game/main_controller.h"
#include "game/pyrotechnics_controller.h"
#include "game/yard.h"
#include "platform/core/settings.h"
#include "platform/core/world.h"

namespace game {

void ShowMenu::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("listPanel", listPanel);
  f.Add("entryTemplate", entryTemplate);
  f.Add("entryParent", entryParent);
  f.Add("listed", listed_, fw::FieldKind::Runtime);
  f.Add("lockedIds", lockedIds_, fw::FieldKind::Runtime);
  f.Add("playing", playing_, fw::FieldKind::Runtime);
}

void ShowMenu::DeclareMethods(fw::MethodList& m) {
  m.Add("SaveShow", [this](const std::string&) { SaveShow(); });
  m.Add("OpenShows", [this](const std::string&) { OpenShows(); });
  m.Add("CloseShows", [this](const std::string&) { CloseShows(); });
}

void ShowMenu::Awake() { Instance = this; }

void ShowMenu::OnDestroy() {
  // Leaves Instance alone if another menu has already taken it over.
  if (Instance.get() == this) Instance = nullptr;
}

std::filesystem::path ShowMenu::Directory() const {
  // The shows folder sits next to the settings file, so moving the settings moves the shows too.
  return ShowDirectory(world().settings().path().parent_path());
}

Show ShowMenu::CurrentShow(const std::string& name) {
  Show show;
  show.name = name;
  Yard* yard = Yard::Instance.get();
  if (!yard) return show;
  std::vector<std::pair<double, int32_t>> lit;
  for (const YardEntry& entry : yard->entries()) {
    // The size before the push below is this entry's index in show.fireworks. Unlit entries are
    // saved as fireworks but get no sequence step.
    if (entry.lit) lit.emplace_back(entry.litAt, static_cast<int32_t>(show.fireworks.size()));
    show.fireworks.push_back({entry.id, entry.position, fw::EulerAngles(entry.rotation)});
  }
  // Stable, so fireworks lit at the same moment keep their yard order.
  std::stable_sort(lit.begin(), lit.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Times become offsets from the earliest lighting: litAt 10.0 and 12.5 give 0 and 2.5. The
  // subtraction is done in double before narrowing, so a large clock value does not cost
  // precision.
  for (const auto& [at, index] : lit)
    show.sequence.push_back({index, static_cast<float>(at - lit.front().first)});
  return show;
}

void ShowMenu::SaveShow() {
  LogBoxManager* box = LogBoxManager::Instance.get();
  Yard* yard = Yard::Instance.get();
  if (!yard || yard->Count() == 0) {
    Log("show: the yard is empty, nothing saved");
    if (box) box->ShowLog("场地上还没有烟花。", Yard::kOk);
    return;
  }
  std::string name;
  // The name is chosen first because it is stored inside the JSON as well as shown to the player.
  const std::filesystem::path file = NextShowFile(Directory(), name);
  const Show show = CurrentShow(name);
  if (auto error = WriteFileAtomically(file, ShowToJson(show))) {
    Log("show: " + name + " not saved, " + *error);
    if (box) box->ShowLog("表演没有保存。", Yard::kOk);
    return;
  }
  Log("show saved: " + name + " as " + file.filename().string() + ", " +
      std::to_string(show.fireworks.size()) + " fireworks, " +
      std::to_string(show.sequence.size()) + " lightings");
  if (box) box->ShowLog("已保存：" + name, Yard::kOk);
}

void ShowMenu::OpenShows() {
  for (const fw::Ref<fw::Button>& row : rows_)
    if (row) world().Destroy(row->gameObject());
  rows_.clear();
  listed_.clear();
  listings_ = ListShows(Directory());
  for (const ShowListing& listing : listings_)
    if (listing.damaged())
      Log("show: " + listing.file.filename().string() + " is damaged (" + listing.error +
          "), skipped");
  // Cut after the loop above, so damaged files beyond the limit are still logged. Damaged entries
  // count towards the limit.
  if (listings_.size() > kMaxListed) listings_.resize(kMaxListed);
  for (size_t i = 0; i < listings_.size(); ++i) {
    const ShowListing& listing = listings_[i];
    const std::string label =
        listing.damaged() ? listing.file.filename().string() + kDamagedMark : listing.show.name;
    listed_.push_back(label);
    // Without a template or parent no rows are built, but listed_ is still filled with the labels.
    if (!entryTemplate || !entryParent) continue;
    fw::GameObject* row =
        world().Instantiate(*entryTemplate->gameObject(), entryParent->gameObject(), false);
    row->SetName("Show" + std::to_string(i + 1));
    row->SetActive(true);
    // Rows go downwards at 1.15 times their height: for a height of 100, offsets of 0, -115 and
    // -230.
    if (auto* rect = row->GetComponent<fw::RectTransform>())
      rect->anchoredPosition.y -= static_cast<float>(i) * rect->sizeDelta.y * 1.15f;
    if (fw::GameObject* text = row->FindChild("Label"))
      if (auto* t = text->GetComponent<fw::Text>()) t->text = label;
    auto* button = row->GetComponent<fw::Button>();
    button->interactable = !listing.damaged();
    // The button may outlive this menu; the Ref turns a late click into nothing.
    const fw::Ref<ShowMenu> self = this;
    button->AddListener([self, i] {
      if (self) self->PlayListed(i);
    });
    rows_.emplace_back(button);
  }
  if (listPanel) listPanel->SetActive(true);
}

void ShowMenu::CloseShows() {
  if (listPanel) listPanel->SetActive(false);
}

void ShowMenu::PlayListed(size_t index) {
  // Refuses damaged entries itself, so it does not rely on the button having been made
  // non-interactable.
  if (index >= listings_.size() || listings_[index].damaged()) return;
  CloseShows();
  Play(listings_[index].show);
}

bool ShowMenu::PlayFile(const std::filesystem::path& file, std::string& error) {
  const ShowListing listing = ReadShowFile(file);
  if (listing.damaged()) {
    error = "show " + file.string() + ": " + listing.error;
    return false;
  }
  // True means the file was read and handed to Play; fireworks may still be left out in Stage.
  Play(listing.show);
  return true;
}

void ShowMenu::Play(const Show& show) {
  playing_ = show.name;
  lastPlayed_ = show;
  // Counted before staging, so a show that Stage then cannot play is included.
  ++plays_;
  Yard* yard = Yard::Instance.get();
  Log("show: playing " + show.name);
  // What goes takes its "Exp" leftovers with it at the end of this frame; the show starts on
  // the clean yard of the next.
  if (yard && yard->Clear()) {
    const fw::Ref<ShowMenu> self = this;
    // `show` is captured by copy: the reference may point into PlayFile's local listing, which is
    // gone by the time the delayed call runs.
    Invoke(
        [self, show] {
          if (self) self->Stage(show);
        },
        0.0f);
    return;
  }
  Stage(show);
}

void ShowMenu::Stage(const Show& show) {
  Yard* yard = Yard::Instance.get();
  PyrotechnicsController* pyro = PyrotechnicsController::Instance.get();
  if (!yard || !pyro) {
    Log("show: no yard or catalogue, " + show.name + " not played");
    return;
  }
  const MainController* main = MainController::Instance.get();
  const bool allUnlocked = main && main->UnlockAllItem();
  lockedIds_.clear();
  // Keyed by the index in show.fireworks, not by placing order, so sequence steps still match when
  // some are skipped. The map is ordered, so begin() is the lowest index placed.
  std::map<int32_t, fw::Ref<Pyrotechnics>> placed;
  for (size_t i = 0; i < show.fireworks.size(); ++i) {
    const ShowFirework& f = show.fireworks[i];
    const Pyrotechnics* pref = pyro->GetPyroPrefById(f.id);
    if (!pref) {
      Log("show " + show.name + ": no firework with id " + std::to_string(f.id));
      continue;
    }
    if (pref->IsLocked() && !allUnlocked) {
      // Each locked id is noted once: locked fireworks with ids 7, 7 and 4 leave 7 and 4, shown as
      // "7号、4号".
      if (std::find(lockedIds_.begin(), lockedIds_.end(), f.id) == lockedIds_.end())
        lockedIds_.push_back(f.id);
      continue;
    }
    if (yard->Full()) break;
    if (Pyrotechnics* item = yard->PlaceInstalled(*pref, f.position, fw::Euler(f.rotation)))
      placed[static_cast<int32_t>(i)] = item;
  }
  // Steps whose firework was not placed are dropped and the others keep their times. With firework
  // 1 of 0, 1, 2 locked and steps at 0, 0.5 and 1, the plan has 0 and 1, with a pause between.
  std::vector<std::pair<fw::Ref<Pyrotechnics>, float>> plan;
  for (const ShowLight& light : show.sequence)
    if (const auto it = placed.find(light.firework); it != placed.end())
      plan.emplace_back(it->second, light.at);
  // The camera frames the show and zooms by its first firework's limits, as after a pick.
  if (!placed.empty())
    if (Pyrotechnics* first = placed.begin()->second.get()) pyro->AdoptSpawnedPyro(*first);
  yard->LightAt(plan);
  if (lockedIds_.empty()) return;
  std::string ids;
  std::string names;
  for (const int32_t id : lockedIds_) {
    ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    names += (names.empty() ? "" : "、") + std::to_string(id) + "号";
  }
  Log("show " + show.name + ": locked, not placed: " + ids);
  if (LogBoxManager* box = LogBoxManager::Instance.get())
    box->ShowLog("这个表演里有锁定的烟花：" + names + "。解锁后才能放置。", Yard::kOk);
}

// Entry for callers without a menu at hand; `error` is written when the result is false and
// otherwise left as it was.
bool PlayShowFile(const std::filesystem::path& file, std::string& error) {
  ShowMenu* menu = ShowMenu::Instance.get();
  if (!menu) {
    error = "show " + file.string() + ": the scene has no ShowMenu to play it";
    return false;
  }
  return menu->PlayFile(file, error);
}

}  // namespace game
