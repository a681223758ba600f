#pragma once
// UIelement_pyrotechnics: one cell of the firework grid (an item button).
//
// The game screen clones the authored cell for each catalogue entry and fills it in at once:
//   cell->SetId(pref->Id()); cell->SetSprite(pref->Sprite()); cell->SetLocked(pref->IsLocked());
//   cell->SetName(pref->DisplayName());  // under the picture, when the cell has a name label
// A tap on a locked cell asks whether to watch the unlock video; a tap on an unlocked cell
// spawns the firework and switches to the game panel. The lock never changes on a live cell:
// the grid is rebuilt instead.
//
// The cell's own object carries the Button it listens to (added on its first frame).
#include <cstdint>
#include <string>

#include "platform/core/fields.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace game {

class UIelement_pyrotechnics : public fw::Behaviour {
 public:
  static constexpr const char* kUnlockQuestion = "播放视频以解锁此项目？";
  static constexpr const char* kUnlockAgree = "播放";

  // The firework id this cell stands for.
  int32_t Id() const { return id_; }
  // The selection mark as authored; may be null.
  fw::Image* Image_selected() const { return _img_selected.get(); }
  // The icon: the authored one, else the Image on the cell's own object (remembered).
  fw::Image* Image_icon();
  bool IsLocked() const { return _locked; }

  void SetId(int32_t id) { id_ = id; }
  void SetSprite(const fw::Asset<fw::Texture>& sprite);
  // The firework's name in the cell's name label; nothing without one.
  void SetName(const std::string& name);
  // Locked only while fewer than three unlocks have been made; the lock mark follows.
  void SetLocked(bool locked);
  // Marks the cell; selecting also spawns its firework, every time.
  void Select(bool select);
  // Only the mark: the screen follows a selection made elsewhere without a second spawn.
  void ShowSelected(bool selected);
  // The tap.
  void OnClick();

  void DeclareFields(fw::FieldList& f) override;
  void DeclareMethods(fw::MethodList& m) override;
  std::string Validate() const override;
  void Start() override;
  void OnDestroy() override;

 private:
  fw::Ref<fw::Button> btn_select;
  fw::Ref<fw::Image> _img_icon;
  fw::Ref<fw::Image> _img_selected;
  fw::Ref<fw::Image> _imag_locked;  // _imag_locked: the lock mark
  fw::Ref<fw::Text> _txt_name;      // the firework's name, under its picture
  bool _locked = false;
  int32_t id_ = 0;
  fw::ListenerId clickListener_ = 0;
};

}  // namespace game
