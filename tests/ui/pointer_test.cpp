// Pointer events from input: which control is hit, the order of enter, down, up, click and
// exit, buttons with scene-bound and code listeners, and dragging a scroll view.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/scene_loader.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Logs "<object> <event>" for every pointer event it gets.
class Relay : public Behaviour, public PointerEvents {
 public:
  void OnPointerClick(const PointerEventData& e) override { Note("click", e); }
  void OnPointerDown(const PointerEventData& e) override { Note("down", e); }
  void OnPointerEnter(const PointerEventData& e) override { Note("enter", e); }
  void OnPointerExit(const PointerEventData& e) override { Note("exit", e); }
  void OnPointerUp(const PointerEventData& e) override { Note("up", e); }
  PointerEventData last;

 private:
  void Note(const char* what, const PointerEventData& e) {
    last = e;
    Log(gameObject()->name() + " " + what);
  }
};

// An image that takes pointer events itself, with its Image part after another base, so the
// component pointer and the Image pointer differ.
class TappableImage : public PointerEvents, public Image {
 public:
  void OnPointerClick(const PointerEventData&) override { Log(gameObject()->name() + " click"); }
};

// A press handler that scene files bind buttons to.
class PressTarget : public Behaviour {
 public:
  void DeclareMethods(MethodList& m) override {
    m.Add("Press", [this](const std::string& argument) { Log("pressed " + argument); });
  }
};

class PointerTest : public WorldTest {
 protected:
  static void SetUpTestSuite() {
    RegisterUiComponents();
    ComponentRegistry::Global().Add<PressTarget>("PressTarget");
  }
  PointerTest() {
    world->SetScreenSize(667, 1125);  // one UI unit is one pixel
    InstallUi(*world);
    canvasObject = world->CreateObject("Canvas");
    canvasObject->AddComponent<Canvas>();
    canvasObject->AddComponent<RectTransform>();
  }

  // A point-anchored box centred on `center`, relative to its parent's lower-left corner.
  GameObject* Box(GameObject* parent, const std::string& name, Vec2 center, Vec2 size) {
    GameObject* o = world->CreateChild(parent, name);
    auto* rt = o->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = Vec2{0.0f};
    rt->anchoredPosition = center;
    rt->sizeDelta = size;
    o->AddComponent<Image>();
    return o;
  }

  Input& In() { return Input::Of(*world); }
  void Touch(TouchPhase phase, Vec2 p) {
    In().QueueTouch(0, phase, p);
    Frames(1);
  }
  void Tap(Vec2 p) {
    Touch(TouchPhase::Began, p);
    Touch(TouchPhase::Ended, p);
  }
  void Mouse(Vec2 p) {
    In().QueueMouseMove(p);
    Frames(1);
  }
  EventSystem& Events() { return EventSystem::Of(*world); }

  // A change to the scene, and the control a still mouse must hover after it.
  struct HoverStep {
    const char* change;
    std::function<void()> apply;
    const char* hovered;
  };
  // Under a still mouse at `p`, each step in turn: the hover must be the step's control and what
  // a hit test made afresh finds.
  template <size_t N>
  void HoverThrough(Vec2 p, const HoverStep (&steps)[N]) {
    Mouse(p);
    for (const HoverStep& step : steps) {
      step.apply();
      Frames(2);  // destruction takes effect at the end of the first
      const GameObject* hovered = Events().hoveredObject();
      EXPECT_EQ(hovered ? hovered->name() : "", step.hovered) << step.change;
      EXPECT_EQ(hovered, Events().RaycastUi(p)) << step.change;
    }
  }

  GameObject* canvasObject = nullptr;
};

using Lines = std::vector<std::string>;

// The walks cast components by their kind flags instead of dynamic_cast: every flag must be the
// dynamic_cast's answer, and the cast must land on the same object, also for a derived type
// whose UI base is not its first.
TEST_F(PointerTest, KindFlagsAreTheDynamicTypeAndCastToIt) {
  GameObject* tappable = world->CreateChild(canvasObject, "Tappable");
  auto* rt = tappable->AddComponent<RectTransform>();
  rt->anchorMin = rt->anchorMax = Vec2{0.0f};
  rt->anchoredPosition = Vec2{200, 200};
  rt->sizeDelta = Vec2{100, 100};
  tappable->AddComponent<TappableImage>();
  GameObject* misc = world->CreateChild(canvasObject, "Misc");
  misc->AddComponent<Text>();
  misc->AddComponent<Button>();
  misc->AddComponent<GridLayoutGroup>();
  misc->AddComponent<ScrollRect>();
  misc->AddComponent<WideLayout>();
  misc->AddComponent<ScaleToFit>();
  misc->AddComponent<Relay>();

  int checked = 0;
  for (GameObject* o : {canvasObject, tappable, misc}) {
    for (const auto& c : o->components()) {
      Component* p = c.get();
      using ui_internal::Kinds;
      const uint16_t k = ui_internal::KindsOf(*p);
      SCOPED_TRACE(o->name() + " " + typeid(*p).name());
      EXPECT_EQ(p->kindWord(), k) << "kept on the component";
      EXPECT_NE(k & Kinds::known, 0);
      const auto check = [&](uint16_t kind, auto* cast, auto* kindCast) {
        const bool flag = (k & kind) != 0;
        EXPECT_EQ(flag, cast != nullptr);
        if (flag) {
          EXPECT_EQ(kindCast, cast);
        }
        checked += flag;
      };
      using ui_internal::KindCast;
      const auto is = [&](uint16_t kind) { return (k & kind) != 0; };
      check(Kinds::grid, dynamic_cast<GridLayoutGroup*>(p),
            is(Kinds::grid) ? KindCast<GridLayoutGroup>(p) : nullptr);
      check(Kinds::scroll, dynamic_cast<ScrollRect*>(p),
            is(Kinds::scroll) ? KindCast<ScrollRect>(p) : nullptr);
      check(Kinds::canvas, dynamic_cast<Canvas*>(p),
            is(Kinds::canvas) ? KindCast<Canvas>(p) : nullptr);
      check(Kinds::wide, dynamic_cast<WideLayout*>(p),
            is(Kinds::wide) ? KindCast<WideLayout>(p) : nullptr);
      check(Kinds::fit, dynamic_cast<ScaleToFit*>(p),
            is(Kinds::fit) ? KindCast<ScaleToFit>(p) : nullptr);
      check(Kinds::rect, dynamic_cast<RectTransform*>(p),
            is(Kinds::rect) ? KindCast<RectTransform>(p) : nullptr);
      check(Kinds::image, dynamic_cast<Image*>(p), is(Kinds::image) ? KindCast<Image>(p) : nullptr);
      check(Kinds::text, dynamic_cast<Text*>(p), is(Kinds::text) ? KindCast<Text>(p) : nullptr);
      check(Kinds::button, dynamic_cast<Button*>(p),
            is(Kinds::button) ? KindCast<Button>(p) : nullptr);
    }
  }
  EXPECT_EQ(checked, 10) << "each UI component above has its one flag";
  EXPECT_NE(static_cast<void*>(tappable->GetComponent<TappableImage>()),
            static_cast<void*>(tappable->GetComponent<Image>()))
      << "the Image part lies after the other base";

  // The hit test and the delivery go through those casts.
  EXPECT_EQ(Events().RaycastUi({200, 200}), tappable);
  Tap({200, 200});
  EXPECT_EQ(log->lines(), Lines{"Tappable click"});
}

// A hit test works each rectangle out once and keeps it while it walks: the next one, in the
// same frame or the next, sees what moved in between (a parent, a child, the screen).
TEST_F(PointerTest, EachHitTestSeesWhereThingsAreNow) {
  GameObject* panel = Box(canvasObject, "Panel", {200, 200}, {200, 200});
  GameObject* inner = Box(panel, "Inner", {100, 100}, {50, 50});
  const auto hitAt = [&](Vec2 p) {
    GameObject* hit = Events().RaycastUi(p);
    return hit ? hit->name() : std::string();
  };
  EXPECT_EQ(hitAt({200, 200}), "Inner");
  panel->GetComponent<RectTransform>()->anchoredPosition = Vec2{400, 200};
  EXPECT_EQ(hitAt({200, 200}), "") << "the panel moved away, its child with it";
  EXPECT_EQ(hitAt({400, 200}), "Inner");
  inner->GetComponent<RectTransform>()->anchoredPosition = Vec2{20, 20};
  EXPECT_EQ(hitAt({400, 200}), "Panel");
  EXPECT_EQ(hitAt({320, 120}), "Inner");
  Frames(1);
  world->SetScreenSize(1334, 2250);  // twice the pixels per unit
  EXPECT_EQ(hitAt({640, 240}), "Inner");
}

// The dispatch keeps each canvas's list of controls from frame to frame: under a still mouse it
// must hover what a hit test made afresh finds, whatever changed in between (new and gone roots
// before and after the canvases, sort orders, flags, rectangles).
TEST_F(PointerTest, KeptControlListsHoverWhatAFreshHitTestFinds) {
  const Vec2 p{300, 300};
  GameObject* low = Box(canvasObject, "Low", p, {80, 80});
  std::vector<GameObject*> junk = {world->CreateObject("Junk0"), world->CreateObject("Junk1")};
  GameObject* over = nullptr;
  const HoverStep steps[] = {
      {"nothing", [] {}, "Low"},
      {"a new canvas on top",
       [&] {
         over = world->CreateObject("Over");
         over->AddComponent<Canvas>()->sortOrder = 3;
         Box(over, "Top", p, {40, 40});
       },
       "Top"},
      {"its sort order lowered", [&] { over->GetComponent<Canvas>()->sortOrder = -1; }, "Low"},
      {"the upper control no target", [&] { low->GetComponent<Image>()->raycastTarget = false; },
       "Top"},
      {"a root before the canvases gone and one made",
       [&] {
         world->Destroy(junk[0]);
         junk.push_back(world->CreateObject("Junk2"));
       },
       "Top"},
      {"the upper control a target again, moved away",
       [&] {
         low->GetComponent<Image>()->raycastTarget = true;
         low->GetComponent<RectTransform>()->anchoredPosition = Vec2{600, 600};
       },
       "Top"},
      {"the canvas on top gone", [&] { world->Destroy(over); }, ""},
      {"moved back", [&] { low->GetComponent<RectTransform>()->anchoredPosition = p; }, "Low"},
  };
  HoverThrough(p, steps);
}

// A tree that held no canvas is not walked again until one may have come in: whatever brings
// one into it (added to an object there, an object switched on, a subtree moved in, a clone),
// the hover must still follow what a fresh hit test finds.
TEST_F(PointerTest, TreesWithoutCanvasesFindTheOnesThatComeIn) {
  const Vec2 p{300, 300};
  Box(canvasObject, "Low", p, {80, 80});
  // A firework's tree, changed every frame of a show, with nothing of the UI's in it yet.
  GameObject* tube = world->CreateChild(world->CreateObject("Yard"), "Tube");
  GameObject* panel = world->CreateChild(tube, "Panel");
  Box(panel, "PanelTop", p, {40, 40});  // no canvas above it yet
  GameObject* hidden = world->CreateChild(tube, "Hidden");
  hidden->AddComponent<Canvas>()->sortOrder = 2;
  Box(hidden, "HiddenTop", p, {40, 40});
  hidden->SetActive(false);
  GameObject* visitor = world->CreateObject("Visitor");
  visitor->AddComponent<Canvas>()->sortOrder = 2;
  Box(visitor, "VisitorTop", p, {40, 40});
  GameObject* source = world->CreateObject("Source");
  source->AddComponent<Canvas>()->sortOrder = -1;  // under the others
  Box(source, "SourceTop", p, {40, 40});
  GameObject* clone = nullptr;
  const HoverStep steps[] = {
      {"nothing", [] {}, "VisitorTop"},
      {"a canvas moved in from its own tree", [&] { visitor->SetParent(tube); }, "VisitorTop"},
      {"gone", [&] { world->Destroy(visitor); }, "Low"},
      {"shells", [&] { world->CreateChild(tube, "Shell"); }, "Low"},
      {"a canvas added to an object there", [&] { panel->AddComponent<Canvas>()->sortOrder = 2; },
       "PanelTop"},
      {"gone", [&] { world->Destroy(panel); }, "Low"},
      {"a clone of another tree's canvas",
       [&] {
         clone = world->Instantiate(*source, tube, false);
         clone->GetComponent<Canvas>()->sortOrder = 2;
       },
       "SourceTop"},
      {"gone", [&] { world->Destroy(clone); }, "Low"},
      {"a hidden canvas switched on", [&] { hidden->SetActive(true); }, "HiddenTop"},
      {"switched off", [&] { hidden->SetActive(false); }, "Low"},
  };
  HoverThrough(p, steps);
}

TEST_F(PointerTest, TopmostControlTakesTheTap) {
  GameObject* first = Box(canvasObject, "First", {200, 200}, {100, 100});
  GameObject* second = Box(canvasObject, "Second", {250, 200}, {100, 100});  // overlaps First
  GameObject* panel = Box(canvasObject, "Panel", {500, 500}, {200, 200});
  GameObject* inner = Box(panel, "Inner", {50, 50}, {60, 60});
  auto* label = world->CreateChild(inner, "Label")->AddComponent<Text>();  // not a target
  label->gameObject()->AddComponent<RectTransform>();
  for (GameObject* o : {first, second, panel, inner}) o->AddComponent<Relay>();
  // A canvas earlier in the scene but with a higher sort order covers the others.
  GameObject* overlay = world->CreateObject("Overlay");
  overlay->AddComponent<Canvas>()->sortOrder = 5;
  GameObject* popup = Box(overlay, "Popup", {620, 1080}, {40, 40});
  popup->AddComponent<Relay>();
  GameObject* lower = Box(canvasObject, "Lower", {620, 1080}, {40, 40});
  lower->AddComponent<Relay>();
  // What makes a target: an Image or Text that is one and is enabled, or an enabled Button.
  Box(canvasObject, "Under", {100, 800}, {60, 60});
  Box(canvasObject, "Ghost", {100, 800}, {60, 60})->GetComponent<Image>()->raycastTarget = false;
  Box(canvasObject, "Off", {300, 800}, {60, 60})->GetComponent<Image>()->SetEnabled(false);
  GameObject* pressable = Box(canvasObject, "Pressable", {500, 800}, {60, 60});
  pressable->GetComponent<Image>()->raycastTarget = false;
  pressable->AddComponent<Button>();
  GameObject* dead = Box(canvasObject, "Dead", {500, 950}, {60, 60});
  dead->GetComponent<Image>()->raycastTarget = false;
  dead->AddComponent<Button>()->SetEnabled(false);

  struct Case {
    Vec2 point;
    const char* hit;
  };
  const Case cases[] = {
      {{170, 200}, "First"},   // First alone
      {{230, 200}, "Second"},  // both: the later sibling is on top
      {{450, 450}, "Inner"},   // child over its parent; its label is no target
      {{580, 580}, "Panel"},  {{620, 1080}, "Popup"},  // sort order beats scene order
      {{20, 20}, ""},         {{100, 800}, "Under"},  {{300, 800}, ""}, {{500, 800}, "Pressable"},
      {{500, 950}, ""},
  };
  for (const Case& c : cases) {
    GameObject* hit = Events().RaycastUi(c.point);
    EXPECT_EQ(hit ? hit->name() : "", c.hit) << c.point.x << "," << c.point.y;
  }

  Tap({230, 200});
  EXPECT_EQ(log->lines(),
            (Lines{"Second enter", "Second down", "Second up", "Second click", "Second exit"}));
}

TEST_F(PointerTest, TapGivesDownUpClickAndMouseHovers) {
  GameObject* a = Box(canvasObject, "A", {100, 100}, {100, 100});
  GameObject* b = Box(canvasObject, "B", {300, 100}, {100, 100});
  auto* relayA = a->AddComponent<Relay>();
  b->AddComponent<Relay>();

  Tap({100, 100});
  EXPECT_EQ(log->lines(), (Lines{"A enter", "A down", "A up", "A click", "A exit"}));
  EXPECT_EQ(relayA->last.pointerId, 0);
  EXPECT_EQ(relayA->last.target, a);

  // Pressed on A, released over B: up goes to A, no click anywhere.
  log->Clear();
  Touch(TouchPhase::Began, {100, 100});
  Touch(TouchPhase::Moved, {300, 100});
  Touch(TouchPhase::Ended, {300, 100});
  EXPECT_EQ(log->lines(), (Lines{"A enter", "A down", "A exit", "B enter", "A up", "B exit"}));
  EXPECT_EQ(relayA->last.pressPosition, Vec2(100, 100));
  EXPECT_EQ(relayA->last.position, Vec2(300, 100));

  // The mouse hovers without a button and clicks with one.
  log->Clear();
  Mouse({100, 100});
  Mouse({300, 100});
  In().QueueMouseButton(0, true);
  Frames(1);
  In().QueueMouseButton(0, false);
  Frames(1);
  Mouse({600, 600});
  EXPECT_EQ(log->lines(),
            (Lines{"A enter", "A exit", "B enter", "B down", "B up", "B click", "B exit"}));
}

TEST_F(PointerTest, EnterAndExitFollowTheHierarchyAndEventsBubbleToTheNearestHandler) {
  GameObject* panel = Box(canvasObject, "Panel", {300, 300}, {200, 200});
  GameObject* card = Box(panel, "Card", {50, 50}, {60, 60});
  GameObject* icon = Box(card, "Icon", {30, 30}, {20, 20});  // no handler of its own
  panel->AddComponent<Relay>();
  card->AddComponent<Relay>();

  Mouse({250, 250});  // over Icon, inside Card, inside Panel
  EXPECT_EQ(Events().hoveredObject(), icon);
  Mouse({350, 350});  // Panel only
  Mouse({600, 600});  // nothing
  EXPECT_EQ(log->lines(), (Lines{"Card enter", "Panel enter", "Card exit", "Panel exit"}));

  log->Clear();
  Tap({250, 250});  // the icon's press goes to its card, the nearest handler
  EXPECT_EQ(log->lines(), (Lines{"Card enter", "Panel enter", "Card down", "Card up", "Card click",
                                 "Card exit", "Panel exit"}));
}

TEST_F(PointerTest, ClickReachesButtonListenersUntilRemoved) {
  GameObject* go = Box(canvasObject, "Play", {300, 300}, {100, 60});
  auto* button = go->AddComponent<Button>();
  int first = 0, second = 0;
  const ListenerId id = button->AddListener([&] { ++first; });
  button->AddListener([&] { ++second; });

  Tap({300, 300});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);

  button->RemoveListener(id);
  Tap({300, 300});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);

  // A button on the parent takes clicks of a child that has only an image.
  Box(go, "Caption", {50, 30}, {80, 20});
  Tap({300, 300});
  EXPECT_EQ(second, 3);

  // Released off the button: no click.
  Touch(TouchPhase::Began, {300, 300});
  Touch(TouchPhase::Ended, {600, 600});
  EXPECT_EQ(second, 3);
}

TEST_F(PointerTest, NonInteractableButtonRaisesNothing) {
  GameObject* behind = Box(canvasObject, "Behind", {300, 300}, {200, 200});
  behind->AddComponent<Relay>();
  GameObject* go = Box(canvasObject, "Locked", {300, 300}, {100, 60});
  auto* button = go->AddComponent<Button>();
  go->AddComponent<Relay>();
  button->interactable = false;
  int clicks = 0;
  button->AddListener([&] { ++clicks; });

  Tap({300, 300});
  Mouse({300, 300});
  button->Click();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(log->lines(), Lines{});  // nor does the tap fall through to what lies behind

  button->interactable = true;
  Tap({300, 300});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(log->Count("Locked click"), 1u);
}

TEST_F(PointerTest, SceneBoundCallsStayWhenCodeRemovesItsListeners) {
  const auto error = LoadSceneJson(*world, Json::parse(R"({
    "objects": [
      {"name": "UI", "components": [{"type": "PressTarget"}]},
      {"name": "Menu", "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
       "children": [
         {"name": "Start", "components": [
           {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0],
            "anchoredPosition": [100, 100], "sizeDelta": [80, 40]},
           {"type": "Image"},
           {"type": "Button", "onClick": [
             {"target": {"$ref": "UI"}, "component": "PressTarget", "method": "Press",
              "argument": "start"}]}]}]}
    ]})"),
                                   "menu.json");
  ASSERT_FALSE(error) << *error;
  auto* button = world->Find("Menu/Start")->GetComponent<Button>();
  ASSERT_NE(button, nullptr);
  int code = 0;
  button->AddListener([&] {
    ++code;
    world->log().Write("code listener");
  });

  Tap({100, 100});
  EXPECT_EQ(log->lines(), (Lines{"pressed start", "code listener"}));  // scene calls first

  button->RemoveAllListeners();
  log->Clear();
  Tap({100, 100});
  EXPECT_EQ(log->lines(), Lines{"pressed start"});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(button->onClick.size(), 1u);
}

TEST_F(PointerTest, ButtonValidateReportsAnUnresolvableCall) {
  struct Case {
    const char* call;
    const char* mentions;
  };
  const Case cases[] = {
      {R"({"target": {"$ref": "UI"}, "component": "PressTarget", "method": "Presss"})",
       "no press handler 'Presss'"},
      {R"({"target": {"$ref": "UI"}, "component": "Missing", "method": "Press"})",
       "no component 'Missing'"},
      {R"({"target": null, "component": "PressTarget", "method": "Press"})", "no target"},
  };
  for (const Case& c : cases) {
    const std::string text = R"({"objects": [
      {"name": "UI", "components": [{"type": "PressTarget"}]},
      {"name": "Menu", "components": [{"type": "Canvas"}], "children": [
        {"name": "Start", "components": [{"type": "RectTransform"},
          {"type": "Button", "onClick": [)" +
                             std::string(c.call) + "]}]}]}]}";
    const auto error = LoadSceneJson(*world, Json::parse(text), "menu.json");
    ASSERT_TRUE(error) << c.call;
    EXPECT_NE(error->find("onClick"), std::string::npos) << *error;
    EXPECT_NE(error->find(c.mentions), std::string::npos) << *error;
    EXPECT_EQ(world->Find("Menu"), nullptr);  // nothing half-loaded
  }
}

TEST_F(PointerTest, SendClickAtTheScreenPointOfAnObject) {
  GameObject* go = Box(canvasObject, "Shop", {400, 700}, {120, 80});
  go->AddComponent<Relay>();
  int clicks = 0;
  go->AddComponent<Button>()->AddListener([&] { ++clicks; });
  const std::optional<Vec2> point = EventSystem::ScreenPointOf(*go);
  ASSERT_TRUE(point);
  EXPECT_EQ(*point, Vec2(400, 700));
  Events().SendClickAt(*point);
  EXPECT_EQ(log->lines(), (Lines{"Shop down", "Shop up", "Shop click"}));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(EventSystem::ScreenPointOf(*world->CreateObject("Nowhere")), std::nullopt);
}

TEST_F(PointerTest, PointerMissingEveryControlGoesOnToSceneColliders) {
  GameObject* cameraObject = world->CreateObject("Camera");
  cameraObject->SetTag("MainCamera");
  cameraObject->AddComponent<Camera>();
  cameraObject->AddComponent<PhysicsRaycaster>();
  GameObject* crate = world->CreateObject("Crate");
  crate->transform().SetPosition(Vec3{0, 0, 10});  // straight ahead of the camera
  crate->AddComponent<BoxCollider>()->size = Vec3{2.0f};
  crate->AddComponent<Relay>();
  const Vec2 centre{333.5f, 562.5f};

  const std::optional<Vec2> point = EventSystem::ScreenPointOf(*crate);
  ASSERT_TRUE(point);
  EXPECT_NEAR(point->x, centre.x, 1e-2f);
  EXPECT_NEAR(point->y, centre.y, 1e-2f);

  Tap(centre);
  EXPECT_EQ(log->lines(),
            (Lines{"Crate enter", "Crate down", "Crate up", "Crate click", "Crate exit"}));

  // A control in front of it takes the tap instead.
  log->Clear();
  Box(canvasObject, "Hud", centre, {50, 50});
  Tap(centre);
  EXPECT_EQ(log->lines(), Lines{});
}

// ---- the scroll view -----------------------------------------------------------------------

// A 400 x 200 view centred on the screen (x 133.5..533.5) over a grid of 40 items in two rows:
// 20 columns of 100 units, so the content can move from 0 to -1600.
class ScrollTest : public PointerTest {
 protected:
  ScrollTest() {
    view = Box(canvasObject, "View", {333.5f, 562.5f}, {400, 200});
    scroll = view->AddComponent<ScrollRect>();
    GameObject* c = world->CreateChild(view, "Content");
    content = c->AddComponent<RectTransform>();
    content->anchorMin = {0, 0};
    content->anchorMax = {0, 1};
    content->pivot = {0, 1};
    content->sizeDelta = {0, 0};
    auto* grid = c->AddComponent<GridLayoutGroup>();
    grid->rowsPerColumn = 2;
    grid->cellSize = {100, 100};
    for (int i = 0; i < 40; ++i) {
      GameObject* item = Box(c, "Item" + std::to_string(i), {0, 0}, {0, 0});
      item->AddComponent<Button>()->AddListener([this, i] { clicked.push_back(i); });
    }
    scroll->content = content;
  }

  float X() const { return content->anchoredPosition.x; }
  // One finger from `from` moving by `step` each frame for `frames` frames, then lifted.
  void Drag(Vec2 from, Vec2 step, int frames) {
    Touch(TouchPhase::Began, from);
    for (int i = 1; i <= frames; ++i) Touch(TouchPhase::Moved, from + step * float(i));
    Touch(TouchPhase::Ended, from + step * float(frames));
  }

  GameObject* view = nullptr;
  ScrollRect* scroll = nullptr;
  RectTransform* content = nullptr;
  std::vector<int> clicked;
};

TEST_F(ScrollTest, ContentFollowsTheDragWithoutClicking) {
  Touch(TouchPhase::Began, {500, 560});
  Touch(TouchPhase::Moved, {495, 560});  // under the threshold: nothing moves yet
  EXPECT_FLOAT_EQ(X(), 0);
  EXPECT_FALSE(scroll->dragging());
  Touch(TouchPhase::Moved, {420, 570});
  EXPECT_TRUE(scroll->dragging());
  EXPECT_FLOAT_EQ(X(), -80);  // the whole way from the press, vertical movement ignored
  Touch(TouchPhase::Moved, {350, 570});
  EXPECT_FLOAT_EQ(X(), -150);
  scroll->inertia = false;
  Touch(TouchPhase::Ended, {350, 570});
  EXPECT_FLOAT_EQ(X(), -150);
  EXPECT_TRUE(clicked.empty());
}

TEST_F(ScrollTest, AClickNeedsThePressToStayWithinTheThreshold) {
  // Item 9 is column 4, row 1: x 400..500 of the content, so at 133.5 + 450 on screen.
  struct Case {
    float move;
    bool clicks;
  };
  for (const Case c : {Case{0, true}, Case{8, true}, Case{12, false}, Case{-40, false}}) {
    content->anchoredPosition.x = -300;  // item 9 now at x 233.5..333.5
    clicked.clear();
    Touch(TouchPhase::Began, {290, 512.5f});
    Touch(TouchPhase::Moved, {290 + c.move, 512.5f});
    scroll->velocity = 0;
    scroll->inertia = false;
    Touch(TouchPhase::Ended, {290 + c.move, 512.5f});
    scroll->inertia = true;
    EXPECT_EQ(clicked, c.clicks ? std::vector<int>{9} : std::vector<int>{}) << c.move;
  }
}

TEST_F(ScrollTest, ReleasedContentGlidesOnAndSlowsDown) {
  content->anchoredPosition.x = -100;
  Drag({500, 560}, {-20, 0}, 10);  // about 1280 units per second
  const float released = X();
  EXPECT_LT(released, -300.0f);  // the drag's 200 units, and the first glide step
  EXPECT_LT(scroll->velocity, -500.0f);

  std::vector<float> steps;
  float previous = released;
  for (int i = 0; i < 30; ++i) {
    Frames(1);
    steps.push_back(X() - previous);
    previous = X();
  }
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_LT(steps[i], 0.0f) << i;          // still moving the way it was flung
    EXPECT_GT(steps[i], steps[i - 1]) << i;  // and slower each frame
  }
  // Speed after one second is decelerationRate of what it was (within a frame's rounding).
  const float v0 = scroll->velocity;
  Frames(64);
  EXPECT_NEAR(scroll->velocity / v0, 0.135f, 0.01f);

  Frames(64 * 10);
  EXPECT_EQ(scroll->velocity, 0.0f);
  const float rest = X();
  EXPECT_GT(rest, -1600.0f);  // stopped on its own, not at the end
  Frames(5);
  EXPECT_EQ(X(), rest);

  // A touch stops a glide at once.
  content->anchoredPosition.x = -300;
  Drag({500, 560}, {-20, 0}, 10);
  Touch(TouchPhase::Began, {300, 560});
  const float held = X();
  Frames(10);
  EXPECT_EQ(X(), held);
  EXPECT_EQ(scroll->velocity, 0.0f);
}

TEST_F(ScrollTest, ContentStopsAtBothEnds) {
  Drag({300, 560}, {40, 0}, 5);  // pulling right at the start
  EXPECT_FLOAT_EQ(X(), 0);
  EXPECT_EQ(scroll->velocity, 0.0f);

  Drag({500, 560}, {-100, 0}, 3);  // and then hard left, far past the end
  Drag({500, 560}, {-100, 0}, 3);
  Frames(200);
  EXPECT_FLOAT_EQ(X(), -1600);
  EXPECT_EQ(scroll->velocity, 0.0f);
  // The last column lines up with the view's right edge.
  EXPECT_FLOAT_EQ(
      world->Find("Canvas/View/Content/Item39")->GetComponent<RectTransform>()->ScreenRect().xMax(),
      533.5f);

  // Content narrower than the view stays put at the left edge.
  for (int i = 4; i < 40; ++i)
    world->Find("Canvas/View/Content/Item" + std::to_string(i))->SetActive(false);
  Frames(1);
  EXPECT_FLOAT_EQ(X(), 0);
  Drag({500, 560}, {-30, 0}, 4);
  EXPECT_FLOAT_EQ(X(), 0);
}

// Pages of the view's width (400 units): five, at 0, -400, ..., -1600. A release eases onto
// the page nearest to where the swipe's speed carries it, never further than one page past
// where the finger let go, and never past either end.
TEST_F(ScrollTest, SnappingReleasesLandOnAPage) {
  scroll->snapToPages = true;
  GameObject* dots = Box(canvasObject, "Dots", {333.5f, 400}, {400, 30});
  scroll->pageIndicator = dots->AddComponent<Text>();
  struct Case {
    const char* what;
    int startPage;
    float dx;    // units the finger moves, in total
    int frames;  // over this many frames
    int page;    // where it comes to rest
  };
  const Case cases[] = {
      {"a slow third of a page falls back", 0, -133, 60, 0},
      {"a quick third of a page turns it", 0, -133, 5, 1},
      {"a slow two thirds turns it", 0, -267, 60, 1},
      {"back by a quick third", 2, 133, 5, 1},
      {"a slow third back falls back", 2, 133, 60, 2},
      {"a long fast drag: the page after the release", 0, -1000, 10, 3},
      {"a slow drag onto a page stays there", 0, -800, 120, 2},
      {"past the last page", 4, -300, 5, 4},
      {"before the first page", 0, 300, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scroll->ShowPage(c.startPage);
    ASSERT_NEAR(X(), -400.0f * static_cast<float>(c.startPage), 1e-3f);
    Drag({300, 560}, {c.dx / static_cast<float>(c.frames), 0}, c.frames);
    // Already there by the release's own frame, or on the way.
    if (scroll->targetPage() != -1) {
      EXPECT_EQ(scroll->targetPage(), c.page);
    }
    // It eases there without overshooting, and rests exactly on the page.
    const float goal = -400.0f * static_cast<float>(c.page);
    float previous = X();
    for (int i = 0; i < 64; ++i) {
      Frames(1);
      EXPECT_LE(std::abs(X() - goal), std::abs(previous - goal) + 1e-3f) << i;
      previous = X();
    }
    EXPECT_NEAR(X(), goal, 1e-3f);
    EXPECT_EQ(scroll->currentPage(), c.page);
    EXPECT_EQ(scroll->velocity, 0.0f);
  }
  EXPECT_EQ(scroll->pageCount(), 5);
  Frames(1);
  EXPECT_EQ(scroll->pageIndicator->text, "● ○ ○ ○ ○") << "the last case ends on the first page";

  // Content moved between pages by other means (a rebuilt grid, a resize) settles on one too.
  content->anchoredPosition.x = -1000;
  Frames(64);
  EXPECT_NEAR(X(), -1200.0f, 1e-3f);
  Frames(1);
  EXPECT_EQ(scroll->pageIndicator->text, "○ ○ ○ ● ○");

  // The dots are compared in place each frame: any other text is put right.
  for (const char* other : {"", "○ ○ ○ ●", "○ ○ ○ ● ○ ○", "○ ○ ○ ● ●", "○ ○ ○ ●  ○", "x"}) {
    scroll->pageIndicator->text = other;
    Frames(1);
    EXPECT_EQ(scroll->pageIndicator->text, "○ ○ ○ ● ○") << "from \"" << other << "\"";
  }
}

TEST_F(ScrollTest, ItemsScrolledOutOfTheViewCannotBePressed) {
  // Item 10 (column 5) lies at x 633.5..733.5, right of the view's edge at 533.5.
  Tap({650, 612.5f});
  EXPECT_TRUE(clicked.empty());
  Tap({480, 612.5f});  // item 6, inside the view
  EXPECT_EQ(clicked, std::vector<int>{6});
}

}  // namespace
}  // namespace fw::test
