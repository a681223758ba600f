#pragma once
// UIController: the game's screen. The menu panel with the grid of item buttons, the game panel
// with the camera-mode, day/night and random-item buttons, and the game state that goes with
// each panel.
//
//   UIController::Instance->ToGame();          // new random item, game panel, InGame, an ad
//   UIController::Instance->UpdatePyroList();  // rebuild the grid (after an unlock)
//
// The grid is built on the first frame from the catalogue of PyrotechnicsController. Cells are
// created column by column (rows_pyroList per column, as the grid container places them) and
// their ids read across the rows of each page: with 3 rows and 2 columns the first page reads
//   1 2
//   3 4
//   5 6
// A pointer-down on the layout button (pointer relay ObjectId 1) makes a layout; every newly
// spawned firework puts the camera in Object mode. Whenever the selected firework changes, its
// cell is marked and the selected picture (当前烟花) shows it.
#include <cstdint>
#include <string>
#include <vector>

#include "game/pyrotechnics.h"
#include "game/ui_element_pyrotechnics.h"
#include "platform/core/event_list.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/ui/ui.h"

namespace game {

class PointerHandler;

// The firework id shown at grid position `pos` (from 1, in creation order) on pages of
// `rows` × `columns` cells; both at least 1.
int32_t PyroIdAtGridPos(int32_t pos, int32_t rows, int32_t columns);

class UIController : public fw::Behaviour {
 public:
  static constexpr int32_t _layoutButtonId = 1;
  static constexpr const char* kRandomLockedQuestion = "下一个项目是锁定的，播放视频以解锁？";
  static constexpr const char* kRandomLockedAgree = "播放";
  // A draw of this id that is already in use steps back to the one before, not forward.
  static constexpr int32_t kLastRandomId = 30;

  // The live controller: set at creation, cleared at destruction.
  static inline fw::Ref<UIController> Instance;

  fw::Ref<UIelement_pyrotechnics> ui_pyroPref;  // the cell cloned for each grid cell
  fw::Ref<fw::RectTransform> pyroListParent;    // the grid container
  fw::Ref<fw::GameObject> panel_game;
  fw::Ref<fw::GameObject> panel_menu;
  int32_t rows_pyroList = 3;     // rows per grid page
  int32_t columns_pyroList = 2;  // columns per grid page
  fw::Ref<fw::Button> btn_camModeView;
  fw::Ref<fw::Button> btn_camModeObj;
  fw::Ref<fw::Button> btn_skyboxToNight;
  fw::Ref<fw::Button> btn_skyboxToDay;
  fw::Ref<fw::Button> btn_selectedPyro;  // shows the selected firework; read by nothing here
  fw::Ref<fw::Image> img_selectedPyro;
  fw::Ref<fw::Button> playMoreButton;  // the random-item button; its Image shows the item
  bool showPlayMoreButton = false;     // kept for the scene; nothing reads it
  // The firework the random-item button plays next.
  int32_t randomItemId = 1;
  // The most recently selected firework, written by PyrotechnicsController on every selection.
  int32_t inUseItemId = 0;

  // The live cells, in creation order.
  const std::vector<fw::Ref<UIelement_pyrotechnics>>& ui_pyroList() const { return ui_pyroList_; }

  void UpdatePyroList();
  void UpdatePyroSelection();
  void ToMenu();
  void ToGame();
  void ChangleSkyboxToDay();
  void ChangleSkyboxToNight();
  void SetCamViewMode();
  void SetCamObjectMode();
  void PlayRandomItem();
  void UpdateRandomItem();

  void DeclareFields(fw::FieldList& f) override;
  void DeclareMethods(fw::MethodList& m) override;
  std::string Validate() const override;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  void SelectRandowmItem();  // SelectRandowmItem: spawns the random item, draws the next
  int32_t GetPyroIdByPosInList(int32_t pos, int32_t count) const;
  UIelement_pyrotechnics* CreateUIElement_pyro(int32_t id, const fw::Asset<fw::Texture>& sprite,
                                               bool locked);
  void CheckPointerDown(PointerHandler* pointer);
  void OnSpawnNewPyro(Pyrotechnics* firework);
  // The display half of UpdatePyroSelection: marks and picture, no spawn. Selecting already
  // spawns, so calling UpdatePyroSelection on a selection would spawn the firework twice.
  void ShowPyroSelection();
  void EnablePanel_Game(bool enable);
  void EnablePanel_Menu(bool enable);

  std::vector<fw::Ref<UIelement_pyrotechnics>> ui_pyroList_;
};

}  // namespace game
