/*
 * Runs the menu and game panels: it fills the grid of firework cells from the catalogue, keeps the
 * selected cell marked, and lets buttons switch the camera mode, day or night and the random item.
 * Creation positions are turned into catalogue ids, and one cell is cloned per id found. Spawns,
 * selection changes and pointer presses arrive through static events, subscribed in Awake and
 * dropped in OnDestroy. Selection has two paths: UpdatePyroSelection also spawns, while
 * ShowPyroSelection only updates the display, so the selection event and a grid rebuild use the
 * second. The random draw reads the cell list, so it depends on the grid being built first.
 */
#include "game/ui_controller.h"

#include <cassert>

#include "bridge/ad_manager.h"
#include "game/log_box_manager.h"
#include "game/main_controller.h"
#include "game/pyro_spawner.h"
#include "game/pyrotechnics_controller.h"
#include "input/cam_controller.h"
#include "input/pointer_handler.h"
#include "platform/core/scene_call.h"
#include "platform/core/world.h"

namespace game {

namespace {
// ⌈a / b⌉ for positive a and b.
int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

void SetObjectActive(const fw::Ref<fw::Button>& button, bool active) {
  // A missing button is skipped, so a scene without it can still change the light or the camera
  // mode.
  if (button) button->gameObject()->SetActive(active);
}
}  // namespace

// Positions run down the columns but ids run across the rows, so the position is split into page,
// column and row and put together again row first. With 3 rows and 2 columns, position 4 is column
// 2, row 1 and gives id 2; position 8 is column 1, row 2 of the second page and gives 1 + 2 * 1 +
// 6 = 9.
int32_t PyroIdAtGridPos(int32_t pos, int32_t rows, int32_t columns) {
  assert(rows >= 1 && columns >= 1 && "a grid page needs at least one row and one column");
  const int32_t perPage = rows * columns;
  int32_t page = 0;
  int32_t p = pos;
  if (pos > perPage) {
    // Rounding up and then taking one off keeps the last cell of a page on that page: with 6 cells
    // per page, position 12 gives page 1 and p = 6, where a plain 12 / 6 would already give 2.
    page = CeilDiv(pos, perPage) - 1;
    p = pos - page * perPage;
  }
  int32_t column = 1;
  int32_t row = p;
  if (p > rows) {
    column = CeilDiv(p, rows);
    row = p - (column - 1) * rows;
  }
  return column + columns * (row - 1) + page * perPage;
}

// The fields marked Runtime are filled in by code while the game runs; the others are scene
// references and settings.
void UIController::DeclareFields(fw::FieldList& f) {
  Behaviour::DeclareFields(f);
  f.Add("ui_pyroPref", ui_pyroPref);
  f.Add("pyroListParent", pyroListParent);
  f.Add("ui_pyroList", ui_pyroList_, fw::FieldKind::Runtime);
  f.Add("panel_game", panel_game);
  f.Add("panel_menu", panel_menu);
  f.Add("rows_pyroList", rows_pyroList);
  f.Add("columns_pyroList", columns_pyroList);
  f.Add("btn_camModeView", btn_camModeView);
  f.Add("btn_camModeObj", btn_camModeObj);
  f.Add("btn_skyboxToNight", btn_skyboxToNight);
  f.Add("btn_skyboxToDay", btn_skyboxToDay);
  f.Add("btn_selectedPyro", btn_selectedPyro);
  f.Add("img_selectedPyro", img_selectedPyro);
  f.Add("playMoreButton", playMoreButton);
  f.Add("showPlayMoreButton", showPlayMoreButton);
  f.Add("randomItemId", randomItemId, fw::FieldKind::Runtime);
  f.Add("inUseItemId", inUseItemId, fw::FieldKind::Runtime);
}

// Each entry ignores its string argument. The text is the name a caller looks up, so renaming a
// C++ method must not change it, odd spelling included.
void UIController::DeclareMethods(fw::MethodList& m) {
  m.Add("ToMenu", [this](const std::string&) { ToMenu(); });
  m.Add("ToGame", [this](const std::string&) { ToGame(); });
  m.Add("ChangleSkyboxToDay", [this](const std::string&) { ChangleSkyboxToDay(); });
  m.Add("ChangleSkyboxToNight", [this](const std::string&) { ChangleSkyboxToNight(); });
  m.Add("SetCamViewMode", [this](const std::string&) { SetCamViewMode(); });
  m.Add("SetCamObjectMode", [this](const std::string&) { SetCamObjectMode(); });
  m.Add("PlayRandomItem", [this](const std::string&) { PlayRandomItem(); });
  m.Add("UpdatePyroList", [this](const std::string&) { UpdatePyroList(); });
  m.Add("UpdatePyroSelection", [this](const std::string&) { UpdatePyroSelection(); });
}

std::string UIController::Validate() const {
  // Both sizes go into the divisors of the grid arithmetic, so zero has to be refused here.
  if (rows_pyroList < 1) return "field 'rows_pyroList': must be at least 1";
  if (columns_pyroList < 1) return "field 'columns_pyroList': must be at least 1";
  return {};
}

void UIController::Awake() {
  Instance = this;
  PointerHandler::OnDown.Subscribe(
      fw::Callback<PointerHandler*>::Bind<&UIController::CheckPointerDown>(this));
  PyroSpawner::OnSpawnNewPyroObject.Subscribe(
      fw::Callback<Pyrotechnics*>::Bind<&UIController::OnSpawnNewPyro>(this));
  PyrotechnicsController::OnUpdateSelectedPyroPref.Subscribe(
      fw::Callback<>::Bind<&UIController::ShowPyroSelection>(this));
}

void UIController::Start() {
  // The panels are set directly and not through ToMenu, so MainController::state is left as it is.
  UpdatePyroList();
  EnablePanel_Game(false);
  EnablePanel_Menu(true);
}

void UIController::OnDestroy() {
  // If another controller has since put itself into Instance in its own Awake, that one stays.
  if (Instance.get() == this) Instance = nullptr;
  // The events are static and outlive this object; a subscription left behind would call into a
  // destroyed controller. Each call binds the same method and object as its partner in Awake, so
  // the two lists have to change together.
  PointerHandler::OnDown.Unsubscribe(
      fw::Callback<PointerHandler*>::Bind<&UIController::CheckPointerDown>(this));
  PyroSpawner::OnSpawnNewPyroObject.Unsubscribe(
      fw::Callback<Pyrotechnics*>::Bind<&UIController::OnSpawnNewPyro>(this));
  PyrotechnicsController::OnUpdateSelectedPyroPref.Unsubscribe(
      fw::Callback<>::Bind<&UIController::ShowPyroSelection>(this));
}

// ---- grid ---------------------------------------------------------------------------------

int32_t UIController::GetPyroIdByPosInList(int32_t pos, int32_t /*count*/) const {
  return PyroIdAtGridPos(pos, rows_pyroList, columns_pyroList);
}

void UIController::UpdatePyroList() {
  // The old cells go before any check is made, so every early return below leaves an empty grid
  // and not cells of an earlier catalogue.
  for (const fw::Ref<UIelement_pyrotechnics>& cell : ui_pyroList_)
    if (cell) world().Destroy(cell->gameObject());
  ui_pyroList_ = {};

  const PyrotechnicsController* pyro = PyrotechnicsController::Instance.get();
  if (!ui_pyroPref || !pyroListParent || !pyro || pyro->PyroPrefList().empty()) return;
  // The fields are public and can change after Validate; without this test a zero would reach the
  // assert and the divisions in PyroIdAtGridPos.
  if (rows_pyroList < 1 || columns_pyroList < 1) {
    Log("UIController: a grid of " + std::to_string(rows_pyroList) + " rows and " +
        std::to_string(columns_pyroList) + " columns has no cells");
    return;
  }
  // The container fills columns of rows_pyroList cells; any other height would scramble the
  // reading order the ids are laid out for.
  if (auto* grid = pyroListParent->gameObject()->GetComponent<fw::GridLayoutGroup>())
    grid->rowsPerColumn = rows_pyroList;

  for (int32_t pos = 1; pos <= static_cast<int32_t>(pyro->PyroPrefList().size()); ++pos) {
    const int32_t id = GetPyroIdByPosInList(pos, static_cast<int32_t>(pyro->PyroPrefList().size()));
    const Pyrotechnics* pref = pyro->GetPyroPrefById(id);
    // An id that resolves to no prefab gets no cell, so a cell's index in ui_pyroList_ need not be
    // pos - 1.
    if (!pref) continue;
    if (UIelement_pyrotechnics* cell =
            CreateUIElement_pyro(pref->Id(), pref->Sprite(), pref->IsLocked())) {
      // A catalogue entry without a display name still shows what it is.
      cell->SetName(pref->DisplayName().empty() ? pref->gameObject()->name() : pref->DisplayName());
      ui_pyroList_.emplace_back(cell);
    }
  }
  // A rebuild (after an unlock) keeps the selected cell marked.
  ShowPyroSelection();
}

// Relies on UpdatePyroList having checked ui_pyroPref and pyroListParent. ui_pyroPref refers to a
// component on the object being cloned, so the clone carries one too and the lookup is used
// without a null test.
UIelement_pyrotechnics* UIController::CreateUIElement_pyro(int32_t id,
                                                           const fw::Asset<fw::Texture>& sprite,
                                                           bool locked) {
  fw::GameObject* clone =
      world().Instantiate(*ui_pyroPref->gameObject(), pyroListParent->gameObject(), false);
  // A cell authored as a hidden scene object still shows once it is in the grid.
  clone->SetActive(true);
  auto* cell = clone->GetComponent<UIelement_pyrotechnics>();
  cell->SetId(id);
  cell->SetSprite(sprite);
  cell->SetLocked(locked);
  return cell;
}

// Goes through Select, so each call spawns the selected firework again if it has a cell. Use
// ShowPyroSelection when only the marks and the picture should follow.
void UIController::UpdatePyroSelection() {
  const PyrotechnicsController* pyro = PyrotechnicsController::Instance.get();
  if (!pyro) return;
  const Pyrotechnics* selectedPref = pyro->SelectedPyroPref();
  const int32_t selected = selectedPref ? selectedPref->Id() : 0;
  // A copy: selecting spawns, and a spawn may lead to a rebuild of the list.
  const std::vector<fw::Ref<UIelement_pyrotechnics>> cells = ui_pyroList_;
  for (const fw::Ref<UIelement_pyrotechnics>& cell : cells)
    if (cell) cell->Select(cell->Id() == selected);
  // Read again because the Select calls above may have changed the selection, and the picture has
  // to show the latest one.
  selectedPref = pyro->SelectedPyroPref();
  if (selectedPref && img_selectedPyro) img_selectedPyro->sprite = selectedPref->Sprite();
}

void UIController::ShowPyroSelection() {
  const PyrotechnicsController* pyro = PyrotechnicsController::Instance.get();
  if (!pyro) return;
  const Pyrotechnics* selectedPref = pyro->SelectedPyroPref();
  const int32_t selected = selectedPref ? selectedPref->Id() : 0;
  // ShowSelected only switches a mark, so the live list is walked without the copy that
  // UpdatePyroSelection takes.
  for (const fw::Ref<UIelement_pyrotechnics>& cell : ui_pyroList_)
    if (cell) cell->ShowSelected(cell->Id() == selected);
  if (selectedPref && img_selectedPyro) img_selectedPyro->sprite = selectedPref->Sprite();
}

void UIController::CheckPointerDown(PointerHandler* pointer) {
  if (!pointer || pointer->ObjectId() != _layoutButtonId) return;
  if (PyrotechnicsController* pyro = PyrotechnicsController::Instance.get()) pyro->CreateLayout();
}

// ---- panels and buttons -------------------------------------------------------------------

void UIController::EnablePanel_Game(bool enable) {
  if (panel_game) panel_game->SetActive(enable);
}

void UIController::EnablePanel_Menu(bool enable) {
  if (panel_menu) panel_menu->SetActive(enable);
}

void UIController::ToMenu() {
  EnablePanel_Game(false);
  EnablePanel_Menu(true);
  MainController::state = GameState::InMenu;
}

void UIController::ToGame() {
  // Drawn before the panel appears, so the random-item button already has its new picture when it
  // is shown.
  UpdateRandomItem();
  EnablePanel_Game(true);
  EnablePanel_Menu(false);
  MainController::state = GameState::InGame;
  ADManager::ShowAD(world(), ADName::SelectItemAD);
}

// The visible button is the one offering the change still possible: by day only btn_skyboxToNight
// shows. Without a MainController the buttons still swap but no light is switched.
void UIController::ChangleSkyboxToDay() {
  SetObjectActive(btn_skyboxToDay, false);
  SetObjectActive(btn_skyboxToNight, true);
  if (MainController* main = MainController::Instance.get()) main->EnableLight(true);
}

void UIController::ChangleSkyboxToNight() {
  SetObjectActive(btn_skyboxToDay, true);
  SetObjectActive(btn_skyboxToNight, false);
  if (MainController* main = MainController::Instance.get()) main->EnableLight(false);
}

// Same scheme as day and night: the button of the mode just entered is hidden and the other one
// leads back.
void UIController::SetCamViewMode() {
  SetObjectActive(btn_camModeView, false);
  SetObjectActive(btn_camModeObj, true);
  if (CamController* cam = CamController::Instance.get()) cam->SetMode(CameraMode::View);
}

void UIController::SetCamObjectMode() {
  SetObjectActive(btn_camModeView, true);
  SetObjectActive(btn_camModeObj, false);
  if (CamController* cam = CamController::Instance.get()) cam->SetMode(CameraMode::Object);
}

// Uses the button handler and not the camera itself, so the two mode buttons stay in step with the
// camera.
void UIController::OnSpawnNewPyro(Pyrotechnics* /*firework*/) { SetCamObjectMode(); }

// ---- random item --------------------------------------------------------------------------

void UIController::UpdateRandomItem() {
  const PyrotechnicsController* pyro = PyrotechnicsController::Instance.get();
  if (!pyro || pyro->PyroPrefList().empty()) {
    // Nothing to offer: the button stays hidden and playing it only asks for the ad.
    randomItemId = 1;
    SetObjectActive(playMoreButton, false);
    if (!pyro) Log("UIController: no PyrotechnicsController, no random item");
    return;
  }
  const int32_t cells = static_cast<int32_t>(ui_pyroList_.size());
  int32_t n = 1;
  // With fewer than two cells the item is 1, even if 1 is in use. Otherwise a draw equal to
  // inUseItemId moves to a neighbour: 7 becomes 8, but 30 becomes 29.
  if (cells >= 2) {
    n = world().random().Range(1, cells);
    if (n == inUseItemId) n = (n == kLastRandomId) ? kLastRandomId - 1 : n + 1;
  }
  const auto& list = pyro->PyroPrefList();
  // n counts from 1 and the list from 0. If the index is out of range or the entry is empty, the
  // button keeps its previous picture.
  const size_t index = static_cast<size_t>(n - 1);
  if (playMoreButton) {
    playMoreButton->gameObject()->SetActive(true);
    if (auto* image = playMoreButton->gameObject()->GetComponent<fw::Image>())
      if (index < list.size() && list[index]) image->sprite = list[index]->Sprite();
  }
  randomItemId = n;
}

void UIController::PlayRandomItem() {
  PyrotechnicsController* pyro = PyrotechnicsController::Instance.get();
  const Pyrotechnics* pref = pyro ? pyro->GetPyroPrefById(randomItemId) : nullptr;
  // A prefab can only have come from a live controller, so pyro needs no further null test in this
  // branch.
  if (pref) {
    const MainController* main = MainController::Instance.get();
    const bool allUnlocked = main && main->UnlockAllItem();
    if (pref->IsLocked() && !allUnlocked) {
      if (LogBoxManager* box = LogBoxManager::Instance.get()) {
        // The answer may come after this controller is gone; the Ref then tests false and nothing
        // is unlocked.
        const fw::Ref<UIController> self = this;
        box->ShowLog(kRandomLockedQuestion, kRandomLockedAgree,
                     fw::Callback<>(fw::NewCallbackToken(), [self] {
                       PyrotechnicsController* p = PyrotechnicsController::Instance.get();
                       if (self && p) p->UnlockItem(self->randomItemId);
                     }));
      } else {
        Log("UIController: no LogBoxManager to ask about unlocking " +
            std::to_string(randomItemId));
      }
    } else {
      // The current firework is removed at once, and the new one follows 0.1 seconds later through
      // SelectRandowmItem, which reads randomItemId only then.
      pyro->DestroySpawnedPyro();
      Invoke(&UIController::SelectRandowmItem, 0.1f);
    }
  } else {
    Log("UIController: no firework with id " + std::to_string(randomItemId) + " to play");
  }
  // Reached on every path: after a spawn is scheduled, after the unlock question and when no
  // firework was found.
  ADManager::ShowAD(world(), ADName::SelectItemAD);
}

void UIController::SelectRandowmItem() {
  if (PyrotechnicsController* pyro = PyrotechnicsController::Instance.get())
    pyro->SelectAndSpawnPref(randomItemId);
  // Must follow the selection: that writes inUseItemId, so the next draw steps off the firework
  // just spawned. The other way round, the newly drawn item would be spawned and not the one the
  // button showed.
  UpdateRandomItem();
}

}  // namespace game
