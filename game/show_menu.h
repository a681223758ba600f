#pragma once
// ShowMenu: saving the yard as a show (保存表演), the list of saved shows (表演) and playing
// one: the yard is cleared, the show's fireworks are placed through layouts and Install(), and
// its lighting sequence runs. Fireworks that are still locked are not placed; the message box
// names them. Damaged files are listed as such and never touched.
//
//   ShowMenu::Instance->SaveShow();               // shows/show_<n>.json in the data directory
//   ShowMenu::Instance->PlayFile(path, error);    // the runner's --show
#include <filesystem>
#include <string>
#include <vector>

#include "game/show_file.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/ui/ui.h"

namespace game {

class ShowMenu : public fw::Behaviour {
 public:
  static inline fw::Ref<ShowMenu> Instance;
  // Rows of the list; later shows are left out of it.
  static constexpr size_t kMaxListed = 8;
  static constexpr const char* kDamagedMark = "（已损坏）";

  fw::Ref<fw::GameObject> listPanel;       // shown by OpenShows
  fw::Ref<fw::Button> entryTemplate;       // one row: a button with a Text child "Label"
  fw::Ref<fw::RectTransform> entryParent;  // receives the rows "Show1", "Show2", ...

  // The yard as a show: each firework's id and placement, the lightings relative to the first.
  Show CurrentShow(const std::string& name);
  void SaveShow();
  void OpenShows();
  void CloseShows();
  // The n-th row of the list (from 0).
  void PlayListed(size_t index);
  // Reads and plays a file; false with the reason when it cannot be read.
  bool PlayFile(const std::filesystem::path& file, std::string& error);
  void Play(const Show& show);
  // Shows played so far (from the list or a file) and the last of them: a recording watches
  // these to end with the show.
  uint64_t Plays() const { return plays_; }
  const Show& LastPlayed() const { return lastPlayed_; }

  std::filesystem::path Directory() const;

  void DeclareFields(fw::FieldList& f) override;
  void DeclareMethods(fw::MethodList& m) override;
  void Awake() override;
  void OnDestroy() override;

 private:
  void Stage(const Show& show);

  std::vector<ShowListing> listings_;
  std::vector<std::string> listed_;  // the rows' labels, for dumps
  std::vector<fw::Ref<fw::Button>> rows_;
  std::vector<int32_t> lockedIds_;  // of the show played last
  std::string playing_;             // its name
  Show lastPlayed_;
  uint64_t plays_ = 0;
};

// The runner's --show: plays the file through the scene's ShowMenu; false with one line saying
// why not (no ShowMenu in the scene, or a file that cannot be read).
bool PlayShowFile(const std::filesystem::path& file, std::string& error);

}  // namespace game
