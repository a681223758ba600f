// Canvas scaling, rectangles from anchors and pivots, resizing with kept anchors, the grid's
// column-by-column fill, and the draw list the renderer gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "platform/ui/ui.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Fixture for the layout tests: each test gets its own world with one canvas named "Canvas".
// Rectangles are read straight from the components, so a test needs Frames or UpdateUiLayout just
// where a grid, a fit or a wide layout has to place something first.
class UiLayoutTest : public WorldTest {
 protected:
  // gtest calls this once per suite, and GridTest inherits it, so the registration runs again when
  // both suites share a process.
  static void SetUpTestSuite() { RegisterUiComponents(); }
  // The base constructor has already made the world, its host and its log, so the canvas can be
  // built here.
  UiLayoutTest() {
    world->SetScreenSize(667, 1125);  // the reference resolution: one UI unit is one pixel
    canvasObject = world->CreateObject("Canvas");
    canvas = canvasObject->AddComponent<Canvas>();
    canvasObject->AddComponent<RectTransform>();
  }

  // A point-anchored box at the lower-left of its parent, centred on `center`.
  RectTransform* Box(GameObject* parent, const char* name, Vec2 center, Vec2 size) {
    // The pivot keeps its default, and the expected rectangles rely on that default being the
    // centre: centre {250, 400} and size {300, 400} cover x 100..400 and y 200..600.
    auto* rt = world->CreateChild(parent, name)->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = Vec2{0.0f};
    rt->anchoredPosition = center;
    rt->sizeDelta = size;
    return rt;
  }

  // Plain pointers into the world, which the base fixture's destructor resets; nothing is freed
  // here.
  GameObject* canvasObject = nullptr;
  Canvas* canvas = nullptr;
};

// Compares within 0.001, since scaled rectangles come out of float arithmetic. The checks are
// EXPECTs, so one wrong edge still lets the other three report, and the label tells which case of
// a table failed.
void ExpectRect(const Rect& r, Rect want, const std::string& label) {
  EXPECT_NEAR(r.x, want.x, 1e-3f) << label;
  EXPECT_NEAR(r.y, want.y, 1e-3f) << label;
  EXPECT_NEAR(r.width, want.width, 1e-3f) << label;
  EXPECT_NEAR(r.height, want.height, 1e-3f) << label;
}

// Averaging the logarithms of the two ratios by match is the same as widthRatio^(1 - match) *
// heightRatio^match. For 1080x2340 the ratios are about 1.619 and 2.08, so a match of 0.5 gives a
// scale of about 1.835.
TEST_F(UiLayoutTest, CanvasScaleBlendsWidthAndHeightRatiosInLogSpace) {
  struct Case {
    int width, height;
    float match;
    float scale;
  };
  const Case cases[] = {
      {667, 1125, 0.5f, 1.0f},
      {1334, 2250, 0.5f, 2.0f},
      {1334, 1125, 0.0f, 2.0f},             // follows the width
      {1334, 1125, 1.0f, 1.0f},             // follows the height
      {1334, 1125, 0.5f, std::sqrt(2.0f)},  // geometric mean, not 1.5
      {1080, 2340, 0.5f, std::sqrt((1080.0f / 667.0f) * (2340.0f / 1125.0f))},
  };
  for (const Case& c : cases) {
    // All cases share one canvas, so the scale has to follow both the new screen size and the new
    // match without any frame in between.
    world->SetScreenSize(c.width, c.height);
    canvas->matchWidthOrHeight = c.match;
    const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + " match " +
                              std::to_string(c.match);
    EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-4f) << label;
    // The canvas's rectangle is in UI units, pixels divided by the scale: 1334x1125 at scale 2 is
    // 667 x 562.5 units. ScreenRect below is in pixels.
    ExpectRect(canvas->rect(), Rect{0, 0, c.width / c.scale, c.height / c.scale}, label);
    // The canvas object's own rectangle covers the canvas whatever its fields say.
    ExpectRect(canvasObject->GetComponent<RectTransform>()->ScreenRect(),
               Rect{0, 0, float(c.width), float(c.height)}, label);
  }
}

// The size is the anchor span times the parent's size, plus sizeDelta; the pivot point sits at the
// anchors plus the position. For "stretched with margins" the width is 667 - 20 = 647 about the
// middle at 333.5, so the left edge is at 10. For "top-left corner" the pivot is at y 1125 - 20 =
// 1105 and the box hangs 50 below it, from 1055.
TEST_F(UiLayoutTest, AnchorsPivotAndPositionGiveTheScreenRect) {
  struct Case {
    const char* name;
    int screenWidth, screenHeight;
    Vec2 anchorMin, anchorMax, pivot, position, size;
    Rect screen;
  };
  const Case cases[] = {
      {"centred",
       667,
       1125,
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0, 0},
       {100, 50},
       {283.5f, 537.5f, 100, 50}},
      {"top-left corner",
       667,
       1125,
       {0, 1},
       {0, 1},
       {0, 1},
       {10, -20},
       {100, 50},
       {10, 1055, 100, 50}},
      {"bottom-right pivot",
       667,
       1125,
       {1, 0},
       {1, 0},
       {1, 0},
       {-5, 5},
       {40, 40},
       {622, 5, 40, 40}},
      {"stretched with margins",
       667,
       1125,
       {0, 0},
       {1, 1},
       {0.5f, 0.5f},
       {0, 0},
       {-20, -40},
       {10, 20, 647, 1085}},
      {"bottom bar", 667, 1125, {0, 0}, {1, 0}, {0.5f, 0}, {0, 30}, {0, 80}, {0, 30, 667, 80}},
      {"top-left at scale 2",
       1334,
       2250,
       {0, 1},
       {0, 1},
       {0, 1},
       {10, -20},
       {100, 50},
       {20, 2110, 200, 100}},
      {"stretched at scale 2",
       1334,
       2250,
       {0, 0},
       {1, 1},
       {0, 0},
       {5, 5},
       {-20, -40},
       {10, 10, 1294, 2170}},
  };
  // Every case adds one more child to the same canvas. The earlier ones stay, which does no harm
  // as siblings have no influence on each other here without a grid.
  for (const Case& c : cases) {
    world->SetScreenSize(c.screenWidth, c.screenHeight);
    auto* rt = world->CreateChild(canvasObject, c.name)->AddComponent<RectTransform>();
    rt->anchorMin = c.anchorMin;
    rt->anchorMax = c.anchorMax;
    rt->pivot = c.pivot;
    rt->anchoredPosition = c.position;
    rt->sizeDelta = c.size;
    ExpectRect(rt->ScreenRect(), c.screen, c.name);
    // rect() is the same box in the object's own units with the pivot as origin, so its lower-left
    // corner is minus pivot times size. "bottom-right pivot" gives x -40 and y 0 for its 40 x 40
    // box.
    const float k = canvas->scaleFactor();
    ExpectRect(rt->rect(),
               Rect{-c.pivot.x * c.screen.width / k, -c.pivot.y * c.screen.height / k,
                    c.screen.width / k, c.screen.height / k},
               c.name);
  }
}

TEST_F(UiLayoutTest, ChildRectIsPlacedInsideItsParent) {
  RectTransform* panel = Box(canvasObject, "Panel", {250, 400}, {300, 400});  // 100..400, 200..600
  // Stretched over the panel and 20 smaller on each axis about the centre, which leaves a margin
  // of 10 on every side.
  auto* inner = world->CreateChild(panel->gameObject(), "Inner")->AddComponent<RectTransform>();
  inner->anchorMin = {0, 0};
  inner->anchorMax = {1, 1};
  inner->sizeDelta = {-20, -20};
  ExpectRect(inner->ScreenRect(), Rect{110, 210, 280, 380}, "stretched child");
  // The centre is counted from the panel's lower-left corner at 100, 200: it lands at 115, 225,
  // and half the size less gives 110, 220.
  RectTransform* corner = Box(panel->gameObject(), "Corner", {15, 25}, {10, 10});
  ExpectRect(corner->ScreenRect(), Rect{110, 220, 10, 10}, "point-anchored child");
}

TEST_F(UiLayoutTest, ScaleOfObjectAndParentsAppliesAboutTheirPivots) {
  RectTransform* button = Box(canvasObject, "Button", {300, 300}, {100, 100});
  // The centre stays at 300 while 100 grows to 120, so the lower-left corner moves from 250 to
  // 240.
  button->gameObject()->transform().SetLocalScale(Vec3{1.2f, 1.2f, 1.0f});
  ExpectRect(button->ScreenRect(), Rect{240, 240, 120, 120}, "pulsed button");

  // A child 50 units right of its parent's pivot lands 100 units right when the parent is
  // doubled, and doubles in size itself.
  RectTransform* parent = Box(canvasObject, "Parent", {300, 600}, {10, 10});
  parent->gameObject()->transform().SetLocalScale(Vec3{2.0f, 2.0f, 1.0f});
  // The parent's pivot is 5, 5 from its own corner, hence the 5 + 50. The child's centre ends at
  // 300 + 2 * 50 = 400, and its doubled size puts the left edge at 390.
  RectTransform* child = Box(parent->gameObject(), "Child", {5 + 50, 5}, {10, 10});
  ExpectRect(child->ScreenRect(), Rect{390, 590, 20, 20}, "child of a scaled parent");

  // Scaling the canvas object does nothing: an overlay canvas always fills the screen.
  canvasObject->transform().SetLocalScale(Vec3{3.0f});
  ExpectRect(child->ScreenRect(), Rect{390, 590, 20, 20}, "scaled canvas object");
}

TEST_F(UiLayoutTest, SetSizeWithCurrentAnchorsKeepsAnchors) {
  RectTransform* point = Box(canvasObject, "Point", {200, 200}, {100, 40});
  // The size grows about the pivot at 200, 200: 150 wide starts at 125 and 60 high starts at 170.
  point->SetSizeWithCurrentAnchors(Axis::Horizontal, 150);
  point->SetSizeWithCurrentAnchors(Axis::Vertical, 60);
  EXPECT_EQ(point->anchorMin, Vec2(0.0f));
  EXPECT_EQ(point->anchorMax, Vec2(0.0f));
  EXPECT_FLOAT_EQ(point->width(), 150);
  EXPECT_FLOAT_EQ(point->height(), 60);
  ExpectRect(point->ScreenRect(), Rect{125, 170, 150, 60}, "grown about the pivot");

  // With stretched anchors the parent's size enters into it: sizeDelta has to become the wanted
  // size less the span's share of the parent.
  RectTransform* panel = Box(canvasObject, "Panel", {300, 300}, {400, 200});
  auto* stretched = world->CreateChild(panel->gameObject(), "Fill")->AddComponent<RectTransform>();
  stretched->anchorMin = {0.1f, 0};
  stretched->anchorMax = {0.9f, 1};
  stretched->sizeDelta = {0, -10};
  stretched->SetSizeWithCurrentAnchors(Axis::Horizontal, 300);
  EXPECT_EQ(stretched->anchorMin, Vec2(0.1f, 0.0f));
  EXPECT_EQ(stretched->anchorMax, Vec2(0.9f, 1.0f));
  EXPECT_FLOAT_EQ(stretched->width(), 300);
  EXPECT_NEAR(stretched->sizeDelta.x, -20, 1e-3f);  // 300 - 0.8 * 400
  EXPECT_FLOAT_EQ(stretched->height(), 190);        // the other axis is untouched
  // Still stretched: it follows its parent.
  panel->sizeDelta.x = 500;
  // 0.8 * 500 - 20 = 380: the sizeDelta worked out for the old parent width stays, and the span's
  // share grows.
  EXPECT_FLOAT_EQ(stretched->width(), 380);
}

// Seven items in columns of three. A cell starts at x 7 + column * 110 and y 3 + row * 55 from the
// container's top-left corner; item 4, in column 1 and row 1, is at 117, 58. The constructor
// doesn't lay out, so a test calls Layout or runs a frame first.
class GridTest : public UiLayoutTest {
 protected:
  GridTest() {
    RectTransform* rt = Box(canvasObject, "Grid", {300, 600}, {1000, 400});
    container = rt;
    grid = rt->gameObject()->AddComponent<GridLayoutGroup>();
    grid->rowsPerColumn = 3;
    grid->cellSize = {100, 50};
    grid->spacing = {10, 5};
    grid->padding.left = 7;
    grid->padding.top = 3;
    grid->padding.right = 4;
    for (int i = 0; i < 7; ++i) {
      auto* child = world->CreateChild(rt->gameObject(), "Item" + std::to_string(i));
      auto* crt = child->AddComponent<RectTransform>();
      if (i == 2) crt->pivot = {0, 1};  // the pivot of a child does not move its cell
      items.push_back(crt);
    }
  }

  // The cell's top-left corner relative to the container's top-left corner (y down).
  Vec2 CellOf(const RectTransform* item) const {
    const Rect c = container->CanvasRect();
    const Rect r = item->CanvasRect();
    return {r.xMin() - c.xMin(), c.yMax() - r.yMax()};
  }

  RectTransform* container = nullptr;
  GridLayoutGroup* grid = nullptr;
  std::vector<RectTransform*> items;
};

TEST_F(GridTest, FillsColumnByColumn) {
  // Called directly, so the placing is tested without the frame's layout pass.
  grid->Layout();
  const Vec2 expected[] = {{7, 3}, {7, 58}, {7, 113}, {117, 3}, {117, 58}, {117, 113}, {227, 3}};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(CellOf(items[i]), expected[i]) << "child " << i;
    EXPECT_EQ(items[i]->rect().size(), Vec2(100, 50)) << "child " << i;
  }
  // Seven items fill two columns and start a third. The content size counts whole columns, gaps
  // between them and the padding: 331 wide and 163 high.
  EXPECT_EQ(grid->columnCount(), 3);
  EXPECT_FLOAT_EQ(grid->ContentWidth(), 7 + 3 * 100 + 2 * 10 + 4);
  EXPECT_FLOAT_EQ(grid->ContentHeight(), 3 + 3 * 50 + 2 * 5);
}

TEST_F(GridTest, SkipsInactiveChildrenAndRelaysOutWhenTheyChange) {
  // The items after the inactive one close up: 0, 2, 3 fill the first column and 3 + 3 = 6 placed
  // items need two columns.
  items[1]->gameObject()->SetActive(false);
  Frames(1);  // the event system lays grids out every frame
  EXPECT_EQ(CellOf(items[0]), Vec2(7, 3));
  EXPECT_EQ(CellOf(items[2]), Vec2(7, 58));
  EXPECT_EQ(CellOf(items[3]), Vec2(7, 113));
  EXPECT_EQ(CellOf(items[4]), Vec2(117, 3));
  EXPECT_EQ(CellOf(items[6]), Vec2(117, 113));
  EXPECT_EQ(grid->columnCount(), 2);

  items[1]->gameObject()->SetActive(true);
  world->Destroy(items[0]->gameObject());
  // A destroyed object goes at the end of a frame, so the first frame still has item 0 and the
  // second lays out without it.
  Frames(2);
  EXPECT_EQ(CellOf(items[1]), Vec2(7, 3));
  EXPECT_EQ(CellOf(items[4]), Vec2(117, 3));
}

// The grid keeps its count of placed children while its object's structure stays the same:
// every change to which children it places must reach the count.
TEST_F(GridTest, TheCountFollowsEveryChangeOfWhatItPlaces) {
  GameObject* g = container->gameObject();
  // Filled in by a later case and used by the ones after it; the lambdas capture it by reference
  // for that reason.
  GameObject* bare = nullptr;
  GameObject* elsewhere = world->CreateObject("Elsewhere");
  struct Case {
    const char* change;
    std::function<void()> apply;
    int placed;
  };
  // The cases build on each other: each count holds for the state the case before it left, so an
  // inserted or moved case changes the counts that follow.
  const Case cases[] = {
      {"nothing", [] {}, 7},
      {"a child deactivated", [&] { items[1]->gameObject()->SetActive(false); }, 6},
      {"activated again", [&] { items[1]->gameObject()->SetActive(true); }, 7},
      {"a child without a rectangle added", [&] { bare = world->CreateChild(g, "Bare"); }, 7},
      {"it got one", [&] { bare->AddComponent<RectTransform>(); }, 8},
      {"a grandchild added", [&] { world->CreateChild(bare, "Deeper"); }, 8},
      {"its rectangle destroyed",
       [&] {
         // Destruction is put off to the end of a frame; without this frame the rectangle would
         // still be counted.
         world->Destroy(bare->GetComponent<RectTransform>());
         Frames(1);
       },
       7},
      {"a child moved away", [&] { items[2]->gameObject()->SetParent(elsewhere); }, 6},
      {"and back", [&] { items[2]->gameObject()->SetParent(g); }, 7},
      {"a child destroyed",
       [&] {
         // As above, the child leaves the count when the frame ends.
         world->Destroy(items[0]->gameObject());
         Frames(1);
       },
       6},
      {"two children added",
       [&] {
         world->CreateChild(g, "More0")->AddComponent<RectTransform>();
         world->CreateChild(g, "More1")->AddComponent<RectTransform>();
       },
       8},
  };
  for (const Case& c : cases) {
    // Without this call the count could be worked out for the first time after the change, and a
    // kept count that went stale would not show.
    grid->columnCount();  // counted, and kept, before the change
    c.apply();
    // Integer division rounded up: 6 placed children give 8 / 3 = 2 columns, 7 give 9 / 3 = 3.
    EXPECT_EQ(grid->columnCount(), (c.placed + 2) / 3) << c.change;
    // A column is at most three rows high, so the height is 3 + 150 + 10 from three children on.
    EXPECT_FLOAT_EQ(grid->ContentHeight(), 3 + std::min(c.placed, 3) * 50 + 2 * 5) << c.change;
    EXPECT_FLOAT_EQ(grid->ContentWidth(),
                    7 + 4 + (c.placed + 2) / 3 * 100 + ((c.placed + 2) / 3 - 1) * 10)
        << c.change;
  }
}

// The frame's layout pass keeps what it found in each tree between frames; every change of the
// world's structure, and the grid's enabled flag, must still reach it.
TEST_F(GridTest, TheFrameLayoutFollowsStructureChangesBetweenFrames) {
  // A second tree, apart from the canvas. Its items tell whether a pass reached a tree that gains
  // or loses a grid later.
  GameObject* other = world->CreateObject("Other");
  RectTransform* loose = Box(other, "Loose", {100, 100}, {500, 500});
  RectTransform* looseItem = Box(loose->gameObject(), "Item", {0, 0}, {10, 10});
  // Deep in a subtree that holds no grid yet, beside one that changes.
  RectTransform* deep =
      Box(Box(other, "Plain", {0, 0}, {500, 500})->gameObject(), "Deep", {100, 100}, {500, 500});
  RectTransform* deepItem = Box(deep->gameObject(), "Item", {0, 0}, {10, 10});
  // An inactive root that takes in the whole grid later: the grid has to stop being laid out there
  // without any change to its own flags.
  GameObject* shelf = world->CreateObject("Shelf");
  shelf->SetActive(false);
  // A firework's tree: nothing of the UI's, and changed again and again.
  GameObject* yard = world->CreateChild(world->CreateObject("Yard"), "Tube");
  // This frame makes the layout pass keep its findings before the first case, so that every case
  // tests a change against kept ones.
  Frames(1);

  // One case changes the world and says which of the three grids must then place its item: the
  // fixture's, the one in Loose and the one in Deep.
  struct Case {
    const char* change;
    std::function<void()> apply;
    bool gridLaidOut;
    bool looseLaidOut;
    bool deepLaidOut;
  };
  GridLayoutGroup* looseGrid = nullptr;
  // The cases run in order on one world. "grid destroyed" still expects Loose to be laid out,
  // since the grid lasts until the end of the frame the check runs; "after the destroy" expects it
  // gone. looseGrid is not used after that.
  const Case cases[] = {
      {"nothing", [] {}, true, false, false},
      {"grid disabled", [&] { grid->SetEnabled(false); }, false, false, false},
      {"grid enabled", [&] { grid->SetEnabled(true); }, true, false, false},
      {"grid added in an unchanged tree",
       [&] {
         // The grid comes into a tree that the last frame found to have none.
         looseGrid = loose->gameObject()->AddComponent<GridLayoutGroup>();
         looseGrid->cellSize = {100, 50};
       },
       true, true, false},
      {"moved under an inactive root", [&] { container->gameObject()->SetParent(shelf); }, false,
       true, false},
      {"that root activated", [&] { shelf->SetActive(true); }, true, true, false},
      {"made a root of its own", [&] { container->gameObject()->SetParent(nullptr); }, true, true,
       false},
      {"shells in a tree without grids", [&] { world->CreateChild(yard, "Shell"); }, true, true,
       false},
      {"moved into that tree", [&] { container->gameObject()->SetParent(yard); }, true, true,
       false},
      {"more shells beside it", [&] { world->CreateChild(yard, "Shell"); }, true, true, false},
      {"its tree deactivated", [&] { other->SetActive(false); }, true, false, false},
      {"its tree activated", [&] { other->SetActive(true); }, true, true, false},
      {"grid destroyed", [&] { world->Destroy(looseGrid); }, true, true, false},
      {"after the destroy", [] {}, true, false, false},
      {"grid added deep in a subtree that had none",
       [&] {
         // The findings of both Deep and the objects above it have to change, though Loose, in the
         // same tree, has just lost its grid.
         deep->gameObject()->AddComponent<GridLayoutGroup>()->cellSize = {100, 50};
       },
       true, false, true},
      {"its sibling changed", [&] { world->CreateChild(other, "New"); }, true, false, true},
  };
  // The draw list lays out from the findings the last frame kept, before the next frame.
  const std::pair<const char*, std::function<void()>> paths[] = {
      {"draw list", [&] { UpdateUiLayout(*world); }}, {"frame", [&] { Frames(1); }}};
  // Each change is checked twice, first by UpdateUiLayout alone and then by a frame. The order
  // matters: a frame first would renew the findings the draw list is meant to work from.
  for (const Case& c : cases) {
    c.apply();
    for (const auto& [path, layOut] : paths) {
      // A position no cell has. A grid that runs overwrites it, and one that is skipped leaves it,
      // so the position afterwards tells which happened.
      items[0]->anchoredPosition = looseItem->anchoredPosition =
          deepItem->anchoredPosition = {999, 999};
      layOut();
      const std::string label = std::string(c.change) + " (" + path + ")";
      // The first item must be in its exact cell, which also shows the grid still starts from it;
      // for the other two it is enough that the parked position was replaced.
      EXPECT_EQ(CellOf(items[0]) == Vec2(7, 3), c.gridLaidOut) << label;
      EXPECT_EQ(looseItem->anchoredPosition != Vec2(999, 999), c.looseLaidOut) << label;
      EXPECT_EQ(deepItem->anchoredPosition != Vec2(999, 999), c.deepLaidOut) << label;
    }
  }
}

// The list must hold the lower sort order first, parents before their children, and sizes already
// in pixels.
TEST_F(UiLayoutTest, DrawListIsBackToFrontWithPixelsAndClips) {
  world->SetScreenSize(1334, 2250);  // scale 2
  canvas->sortOrder = 1;
  auto* back = world->CreateObject("Back");  // later in the scene, but a lower sort order
  back->AddComponent<Canvas>();
  auto* backImage = Box(back, "Sky", {100, 100}, {50, 50})->gameObject()->AddComponent<Image>();
  // The colour marks this image, so the first item in the list can be told from the panel's.
  backImage->color = Color{0, 0, 1, 1};

  RectTransform* panel = Box(canvasObject, "Panel", {200, 200}, {100, 100});
  panel->gameObject()->AddComponent<Image>();
  auto* label =
      Box(panel->gameObject(), "Label", {50, 50}, {80, 20})->gameObject()->AddComponent<Text>();
  // Text of several bytes per character must come through to the draw list unchanged.
  label->text = "Фейерверк 花火";
  label->fontSize = 20;
  label->alignment = TextAnchor::MiddleCenter;
  auto* hidden = Box(canvasObject, "Hidden", {10, 10}, {5, 5})->gameObject();
  hidden->AddComponent<Image>();
  // Inactive objects are left out, which is why three items are expected and not four.
  hidden->SetActive(false);

  const std::vector<UiDrawItem> items = BuildUiDrawList(*world);
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].kind, UiDrawItem::Kind::Image);
  EXPECT_EQ(items[0].color, (Color{0, 0, 1, 1}));
  EXPECT_EQ(items[1].kind, UiDrawItem::Kind::Image);
  ExpectRect(items[1].screenRect, Rect{300, 300, 200, 200}, "panel");
  EXPECT_EQ(items[2].kind, UiDrawItem::Kind::Text);
  EXPECT_EQ(items[2].text, "Фейерверк 花火");
  // Font sizes scale with the canvas: 20 units at scale 2 are 40 pixels.
  EXPECT_FLOAT_EQ(items[2].fontSize, 40);
  EXPECT_EQ(items[2].alignment, TextAnchor::MiddleCenter);
  // The label's centre is 150 + 50 = 200 units on both axes; 80 x 20 units about it start at 160,
  // 190, doubled to 320, 380.
  ExpectRect(items[2].screenRect, Rect{320, 380, 160, 40}, "label");
  EXPECT_FALSE(items[2].clipped);

  // Below a scroll view everything is clipped to its viewport.
  panel->gameObject()->AddComponent<ScrollRect>();
  const std::vector<UiDrawItem> clipped = BuildUiDrawList(*world);
  ASSERT_EQ(clipped.size(), 3u);
  // The view itself is not clipped, just what lies below it. The clip is the view's own rectangle
  // in pixels.
  EXPECT_FALSE(clipped[1].clipped);
  EXPECT_TRUE(clipped[2].clipped);
  ExpectRect(clipped[2].clip, Rect{300, 300, 200, 200}, "clip");
}

TEST_F(UiLayoutTest, PreserveAspectFitsThePictureInsideTheRect) {
  // A picture twice as wide as high in a square box: the width of 100 decides, the height becomes
  // 50, and the 50 left over is split above and below, so y goes from 250 to 275.
  auto texture = std::make_shared<Texture>();
  texture->width = 200;
  texture->height = 100;
  auto* image =
      Box(canvasObject, "Logo", {300, 300}, {100, 100})->gameObject()->AddComponent<Image>();
  image->sprite = texture;
  image->preserveAspect = true;
  const std::vector<UiDrawItem> items = BuildUiDrawList(*world);
  ASSERT_EQ(items.size(), 1u);
  ExpectRect(items[0].screenRect, Rect{250, 275, 100, 50}, "letterboxed");
  // The draw item refers to the very same texture object, not to a copy.
  EXPECT_EQ(items[0].texture, texture);
}

TEST_F(UiLayoutTest, ValidateRejectsBadCanvasAndGrid) {
  // Validate returns an empty string for good values and otherwise a message that names the field.
  EXPECT_EQ(canvas->Validate(), "");
  canvas->matchWidthOrHeight = 1.5f;
  EXPECT_NE(canvas->Validate().find("matchWidthOrHeight"), std::string::npos);
  // Put back, so that the next message can come from the resolution alone.
  canvas->matchWidthOrHeight = 0.5f;
  canvas->referenceResolution = {0, 1125};
  EXPECT_NE(canvas->Validate().find("referenceResolution"), std::string::npos);
  auto* grid = canvasObject->AddComponent<GridLayoutGroup>();
  grid->rowsPerColumn = 0;
  EXPECT_NE(grid->Validate().find("rowsPerColumn"), std::string::npos);
}

}  // namespace
}  // namespace fw::test

namespace fw::test {
namespace {

// A phone's cutout and bars: controls hang from the safe edges at their usual size; the
// canvas's own rectangle, and what stretches over it, shrink to the safe area.
TEST_F(UiLayoutTest, SafeAreaMovesTheEdgesControlsHangFromNotTheirSize) {
  world->SetScreenSize(1334, 2250);  // scale 2
  auto* topLeft = Box(canvasObject, "TopLeft", {0, 0}, {100, 50});
  // Box anchors to the lower-left corner; anchors and pivot move together here so that the
  // position is the distance from that corner of the canvas.
  topLeft->anchorMin = topLeft->anchorMax = topLeft->pivot = Vec2{0, 1};
  topLeft->anchoredPosition = {10, -20};
  auto* bottomRight = Box(canvasObject, "BottomRight", {0, 0}, {100, 50});
  bottomRight->anchorMin = bottomRight->anchorMax = bottomRight->pivot = Vec2{1, 0};
  auto* backdrop = Box(canvasObject, "Backdrop", {0, 0}, {0, 0});
  backdrop->anchorMin = Vec2{0, 0};
  backdrop->anchorMax = Vec2{1, 1};
  backdrop->pivot = Vec2{0.5f, 0.5f};

  // The same box before any inset, for comparison: 20 units down and 50 high are 140 pixels below
  // the top edge.
  ExpectRect(topLeft->ScreenRect(), {20, 2250 - 40 - 100, 200, 100}, "no insets");
  // Insets are in pixels, not UI units: the 120 at the top moves the box down by 120 at scale 2,
  // not 240.
  world->SetSafeArea({.top = 120, .right = 30, .bottom = 60, .left = 40});
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2.0f);
  // Both insets add to the box's own offset: x 40 + 20 = 60, y 2250 - 120 - 140 = 1990, with the
  // size still 200 x 100.
  ExpectRect(topLeft->ScreenRect(), {40 + 20, 2250 - 120 - 40 - 100, 200, 100}, "top left");
  ExpectRect(bottomRight->ScreenRect(), {1334 - 30 - 200, 60, 200, 100}, "bottom right");
  ExpectRect(backdrop->ScreenRect(), {40, 60, 1334 - 40 - 30, 2250 - 120 - 60}, "stretched");
}

// A 600 x 700 block under a 667 x 1125 canvas and its wide twin (both at scale 1): on the
// tall one it keeps its size (maxScale 1) and hangs from the top of its room; on the wide one
// it shrinks to the room's height and keeps to the room's right side.
TEST_F(UiLayoutTest, ScaleToFitFitsTheBlockIntoItsRoomOnEachShape) {
  auto* block = Box(canvasObject, "Block", {0, 0}, {600, 700});
  auto* fit = block->gameObject()->AddComponent<ScaleToFit>();
  // The room is the canvas less these margins: 667 - 20 = 647 by 1125 - 300 = 825. It would allow
  // a scale of about 1.08, which maxScale holds at 1.
  fit->margins = {.left = 10, .right = 10, .top = 100, .bottom = 200};
  fit->wideMargins = {.left = 10, .right = 250, .top = 100, .bottom = 10};
  // Alignment shares out the space left in the room. At 0.5 half of the spare 47 goes to the left,
  // x 33.5; at 1 the whole spare 125 goes below, y 325.
  fit->alignment = {0.5f, 1.0f};
  fit->wideAlignment = {1.0f, 0.5f};
  auto* inner = Box(block->gameObject(), "Inner", {0, 0}, {0, 0});
  // Stretched with no size of its own, so it must cover the block exactly at either scale.
  inner->anchorMin = Vec2{0, 0};
  inner->anchorMax = Vec2{1, 1};

  struct Case {
    int width, height;
    Rect shown;
  };
  // The wide room is 865 x 557. The width would allow about 1.44 and the height about 0.796; the
  // smaller one wins, and the block is about 477 wide against the room's right edge at 875.
  const float wideScale = (667.0f - 100 - 10) / 700;  // the room's height decides
  const Case cases[] = {
      {667, 1125, {10 + (647.0f - 600) / 2, 200 + (825.0f - 700), 600, 700}},
      {1125, 667, {1125 - 250 - 600 * wideScale, 10, 600 * wideScale, 700 * wideScale}},
  };
  for (const Case& c : cases) {
    world->SetScreenSize(c.width, c.height);
    // At scale 1 units and pixels are the same, so the margins can be used as they stand in the
    // expected rectangles.
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 1.0f);
    // The fit is applied by the layout pass, so the pass has to come between the new screen size
    // and the check.
    UpdateUiLayout(*world);
    const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
    ExpectRect(block->ScreenRect(), c.shown, label);
    ExpectRect(inner->ScreenRect(), c.shown, label + ": what it holds scales with it");
  }
  // A scale limit of zero is refused by Validate.
  fit->maxScale = 0.0f;
  EXPECT_FALSE(fit->Validate().empty());
}

TEST_F(UiLayoutTest, WideLayoutSwapsTheRectangleOnWideCanvasesAndRestoresIt) {
  auto* button = Box(canvasObject, "Button", {0, 0}, {200, 100});
  button->anchorMin = button->anchorMax = Vec2{0.5f, 0};
  button->anchoredPosition = {0, 115};
  // The component holds a second set of rectangle values next to the button's own; which set is in
  // force depends on the canvas's shape at the layout pass.
  auto* wide = button->gameObject()->AddComponent<WideLayout>();
  wide->anchorMin = wide->anchorMax = Vec2{1, 0.5f};
  wide->anchoredPosition = {-125, 0};
  wide->sizeDelta = {150, 150};

  // The first pass runs on the tall canvas and must leave the authored values alone.
  UpdateUiLayout(*world);
  ExpectRect(button->ScreenRect(), {333.5f - 100, 65, 200, 100}, "tall: as authored");
  world->SetScreenSize(1125, 667);
  UpdateUiLayout(*world);
  // Anchored to the middle of the right edge: the centre is at 1125 - 125 = 1000 and 333.5, and
  // half of 150 less gives the corner.
  ExpectRect(button->ScreenRect(), {1125 - 125 - 75, 333.5f - 75, 150, 150}, "wide");
  world->SetScreenSize(667, 667);  // square counts as wide
  UpdateUiLayout(*world);
  // The wide values are written into the RectTransform's own fields, so code that reads sizeDelta
  // on a wide canvas sees them.
  EXPECT_EQ(button->sizeDelta, (Vec2{150, 150}));
  world->SetScreenSize(667, 1125);
  UpdateUiLayout(*world);
  // The authored values have to outlast two passes in the wide layout, or the second would store
  // wide values as the ones to restore.
  ExpectRect(button->ScreenRect(), {333.5f - 100, 65, 200, 100}, "tall again");
}

}  // namespace
}  // namespace fw::test
