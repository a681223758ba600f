// The gesture recogniser, fed by the runner's own script player (touch, drag, pinch, mouse,
// key, scroll) exactly as a phone or a desktop would feed it.
#include "input/touch_handler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/session.h"
#include "game/components.h"
#include "platform/core/registry.h"
#include "platform/engine.h"
#include "platform/headless/script.h"
#include "tests/support/world_fixture.h"

namespace game {
namespace {

// Turns scripted input into gesture hook calls and compares them, as text, with the expected list.
// Play parses a script and, frame by frame, lets the script player feed the world before the world
// steps; the handler under test then calls its hooks, and RecordingTouchHandler writes a line for
// each. A test calls Make before Play, since the handler has to exist before input arrives. Table
// tests call Fresh ahead of both, which replaces the world and its log capture, so no timing or
// finger state passes from one case to the next.
std::string Num(float v) {
  char buf[32];
  // %g drops trailing zeros, so 5.0 is written as 5 and 6.25 stays 6.25. The expected strings in
  // the tables rely on this.
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

std::string Pair(fw::Vec2 v) { return Num(v.x) + "," + Num(v.y); }

// Notes every hook it receives, then lets the base do its part (the base's log lines).
class RecordingTouchHandler : public TouchHandler {
 public:
  std::vector<std::string> seen;

  // touch selects between the finger gestures (true) and the mouse gestures (false); relative
  // turns the rescaling of movements to the base resolution on or off.
  void Configure(bool touch, bool relative) {
    touchControl = touch;
    _deltaPositionRelativeToResolution = relative;
  }
  // The separation that pinch reports are measured from; 0 means that no baseline is held.
  float swapBaseline() const { return _swapLastDistance; }

  void OnMouseMove(fw::Vec2 d) override { seen.push_back("MouseMove " + Pair(d)); }
  void OnMouseRotate(fw::Vec2 d) override {
    seen.push_back("MouseRotate " + Pair(d));
    // Rotate, double move and swap pass the call on to the base, because tests count the lines it
    // logs. The other hooks are recorded and go no further.
    TouchHandler::OnMouseRotate(d);
  }
  void OnMouseClick() override { seen.push_back("MouseClick"); }
  void OnMouseDoubleClick() override { seen.push_back("MouseDoubleClick"); }
  void OnMouseScroll() override { seen.push_back("MouseScroll"); }
  void OnMouseUp() override { seen.push_back("MouseUp"); }
  // A move is noted by its movement, which arrives already rescaled, while clicks are noted by
  // their position, which stays in screen pixels.
  void OnMove(fw::Touch t) override { seen.push_back("Move " + Pair(t.deltaPosition)); }
  void OnDoubleMove(const std::array<fw::Touch, 2>& t, fw::Vec2 d) override {
    seen.push_back("DoubleMove " + Pair(d));
    TouchHandler::OnDoubleMove(t, d);
  }
  void OnSwap(const std::array<fw::Touch, 2>& t, float d) override {
    seen.push_back("Swap " + Num(d));
    TouchHandler::OnSwap(t, d);
  }
  void OnClick(fw::Touch t) override { seen.push_back("Click " + Pair(t.position)); }
  void OnDoubleClick(fw::Touch t) override { seen.push_back("DoubleClick " + Pair(t.position)); }
  // Receives the end of a single touch whether its phase was ended or canceled.
  void OnCanceled(fw::Touch) override { seen.push_back("Canceled"); }
};

class TouchHandlerTest : public fw::test::WorldTest {
 protected:
  static void SetUpTestSuite() {
    fw::RegisterEngineComponents();
    fw::ComponentRegistry::Global().Add<RecordingTouchHandler>("RecordingTouchHandler");
  }

  // A recogniser on a screen of the base resolution, so that movements are not rescaled
  // unless a test asks for another screen.
  void SetUp() override {
    fw::InstallEngine(*world, nullptr);
    world->SetScreenSize(667, 1125);
  }

  // A new world for the next case of a table.
  void Fresh() {
    // The capture is attached to the old world's log, so it goes before that world does. The new
    // one is made once the new world exists and before SetUp, so it also catches what the set-up
    // logs.
    log.reset();
    world = std::make_unique<fw::World>();
    world->SetDataDirectory(data.path());
    log = std::make_unique<fw::LogCapture>(world->log());
    // The framework has already run SetUp for the first world; the replacement needs the same
    // engine and screen size.
    SetUp();
  }

  RecordingTouchHandler* Make(bool touch = true, bool relative = true) {
    auto* h = world->CreateObject("Touch")->AddComponent<RecordingTouchHandler>();
    // The flags are set before the scene starts, so the handler never runs a frame with other
    // settings. The returned pointer is good until its object is destroyed or Fresh replaces the
    // world.
    h->Configure(touch, relative);
    world->StartScene();
    return h;
  }

  // Plays runner script lines into the world, frame by frame, as the runner does.
  void Play(const std::string& script) {
    const fw::ScriptParseResult parsed = fw::ParseScript(script, "gesture.script");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    fw::ScriptPlayer player(parsed.commands, "gesture.script");
    // A limit of 2000 frames, 31.25 s at 1/64 s each, turns a script without a quit into a failure
    // instead of an endless loop.
    for (int frame = 0; frame < 2000; ++frame) {
      player.BeforeFrame(*world, dt);
      // Checked between the player and the step, so the frame that reads the quit is not stepped.
      if (!player.running()) return;
      world->Step(dt);
    }
    FAIL() << "script did not quit";
  }
};

// One row of a gesture table: a name shown when the row fails, the script to play, and the
// complete list of hooks in order. An unexpected extra hook fails the row just as a missing one
// does.
struct GestureCase {
  const char* name;
  const char* script;
  std::vector<std::string> expected;
};

// Frames are 1/64 s; a command at t reaches the first frame whose time is at least t. Drags
// start on a frame (0.125 = frame 8) so that each frame moves the finger a whole step.
const GestureCase kTouchCases[] = {
    {"single tap: click on touch-down, canceled at the end",
     "at 0.1 touch 0 began 100 200\nat 0.13 touch 0 ended 100 200\nat 0.3 quit",
     {"Click 100,200", "Canceled"}},
    {"two taps 0.05 s apart: a click, then a double click",
     "at 0.1 touch 0 began 100 200\nat 0.12 touch 0 ended 100 200\n"
     "at 0.15 touch 0 began 101 200\nat 0.17 touch 0 ended 101 200\nat 0.3 quit",
     {"Click 100,200", "Canceled", "DoubleClick 101,200", "Canceled"}},
    {"two taps 0.15 s apart: two clicks",
     "at 0.1 touch 0 began 100 200\nat 0.12 touch 0 ended 100 200\n"
     "at 0.25 touch 0 began 100 200\nat 0.27 touch 0 ended 100 200\nat 0.4 quit",
     {"Click 100,200", "Canceled", "Click 100,200", "Canceled"}},
    {"three taps, each within the window of the one before: timed press to press",
     "at 0.1 touch 0 began 10 10\nat 0.12 touch 0 ended 10 10\n"
     "at 0.18 touch 0 began 10 10\nat 0.2 touch 0 ended 10 10\n"
     "at 0.26 touch 0 began 10 10\nat 0.28 touch 0 ended 10 10\nat 0.4 quit",
     {"Click 10,10", "Canceled", "DoubleClick 10,10", "Canceled", "DoubleClick 10,10", "Canceled"}},
    {"a canceled touch ends like an ended one",
     "at 0.1 touch 0 began 50 50\nat 0.13 touch 0 canceled 50 50\nat 0.3 quit",
     {"Click 50,50", "Canceled"}},
    {"a finger that stays within 3 px of its press does not move",
     "at 0.125 drag 0 100 100 102 100 0.0625\nat 0.3 quit",
     {"Click 100,100", "Canceled"}},
    {"moves start once the finger is 3 px away, each with that frame's movement",
     // 1 px per frame: 1 and 2 px away give nothing, 3 and 4 move, 5 is the ended frame.
     "at 0.125 drag 0 100 100 105 100 0.078125\nat 0.3 quit",
     {"Click 100,100", "Move 1,0", "Move 1,0", "Canceled"}},
    {"once moves began, a finger within 3 px of the lower-left corner reports none",
     "at 0.125 drag 0 10 10 0 0 0.078125\nat 0.3 quit",
     // 2 px per frame: (8, 8) is within reach of the press, (6, 6) and (4, 4) move, (2, 2) is
     // within reach of the corner.
     {"Click 10,10", "Move -2,-2", "Move -2,-2", "Canceled"}},
    {"three fingers report nothing at all",
     "at 0.1 touch 0 began 100 100\nat 0.1 touch 1 began 200 100\nat 0.1 touch 2 began 300 100\n"
     "at 0.15 touch 0 moved 150 100\nat 0.15 touch 1 moved 260 100\n"
     "at 0.15 touch 2 moved 300 180\nat 0.2 touch 0 ended 150 100\n"
     "at 0.2 touch 1 ended 260 100\nat 0.2 touch 2 ended 300 180\nat 0.3 quit",
     {}},
    {"two fingers moving alike are a double move with their mean movement",
     "at 0.1 touch 0 began 100 100\nat 0.1 touch 1 began 200 100\n"
     "at 0.15 touch 0 moved 110 120\nat 0.15 touch 1 moved 211 120\n"
     "at 0.2 touch 0 ended 110 120\nat 0.2 touch 1 ended 211 120\nat 0.3 quit",
     {"DoubleMove 10.5,20"}},
};

// The three-tap row shows the timing. Presses at 0.1, 0.18 and 0.26 reach frames 7, 12 and 17,
// which are 5 frames or 0.078 s apart, so the second and third are double clicks. The third is
// 0.156 s after the first, so the window has to be measured from the latest press. In the row with
// two plain clicks the presses fall on frames 7 and 16, 0.141 s apart, which is already too long.
TEST_F(TouchHandlerTest, TouchGesturesFromRunnerCommands) {
  for (const GestureCase& c : kTouchCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    RecordingTouchHandler* h = Make();
    Play(c.script);
    EXPECT_EQ(h->seen, c.expected);
  }
}

TEST_F(TouchHandlerTest, DoubleTapRaisesTheClassWideEventOnceAfterTheHook) {
  struct Listener {
    RecordingTouchHandler* handler = nullptr;
    std::vector<std::string> heard;
    void Heard(fw::Touch t) {
      // The number of hooks recorded so far is put in front of the position, which shows whether
      // the event came before or after the hook.
      heard.push_back(std::to_string(handler->seen.size()) + " " + Pair(t.position));
    }
  } listener;
  RecordingTouchHandler* h = Make();
  listener.handler = h;
  const auto cb = fw::Callback<fw::Touch>::Bind<&Listener::Heard>(&listener);
  // The event belongs to the class and the listener is a local, so the subscription has to be
  // removed before this test returns.
  TouchHandler::OnDoubleClick_event.Subscribe(cb);
  Play(
      "at 0.1 touch 0 began 100 200\nat 0.12 touch 0 ended 100 200\n"
      "at 0.15 touch 0 began 101 200\nat 0.17 touch 0 ended 101 200\nat 0.3 quit");
  TouchHandler::OnDoubleClick_event.Unsubscribe(cb);
  // Heard when the double click was the third hook call (click, canceled, double click).
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"3 101,200"}));
}

TEST_F(TouchHandlerTest, PinchReportsTheChangeSinceItsFirstCountedFrame) {
  RecordingTouchHandler* h = Make();
  // Separation 100 -> 200 px over 0.25 s: 6.25 px more each frame after the began frame. The
  // first frame with both fingers moving takes the baseline (106.25) and reports nothing.
  Play("at 0.125 pinch 300 600 100 200 0.25\nat 0.5 quit");
  // Stops the test here if there are too few entries, as the next lines index the first three.
  ASSERT_GE(h->seen.size(), 3u);
  EXPECT_EQ(h->seen[0], "Swap 6.25");
  // Reports are measured from the baseline and not from the frame before, so they grow: 112.5,
  // 118.75 and 125 against 106.25 give 6.25, 12.5 and 18.75.
  EXPECT_EQ(h->seen[1], "Swap 12.5");
  EXPECT_EQ(h->seen[2], "Swap 18.75");
  EXPECT_EQ(h->seen.size(), 14u) << "15 moving frames, the first of them takes the baseline";
  // The last moving frame has a separation of 193.75, and 193.75 - 106.25 = 87.5. The sixteenth
  // frame ends the touches and reports nothing.
  EXPECT_EQ(h->seen.back(), "Swap 87.5");
  EXPECT_EQ(log->Count("OnSwap"), 14u) << "the base hook logs each swap";
}

TEST_F(TouchHandlerTest, PinchBaselineResetsWhenAFingerStops) {
  RecordingTouchHandler* h = Make();
  // One line pair per frame (frames 8 to 14): a frame without a command would be stationary.
  Play(
      "at 0.125 touch 0 began 100 100\nat 0.125 touch 1 began 200 100\n"
      "at 0.140625 touch 0 moved 90 100\nat 0.140625 touch 1 moved 210 100\n"  // baseline 120
      "at 0.15625 touch 0 moved 80 100\nat 0.15625 touch 1 moved 220 100\n"    // +20
      "at 0.171875 touch 1 moved 240 100\n"                                    // finger 0 stops
      "at 0.1875 touch 0 moved 70 100\nat 0.1875 touch 1 moved 250 100\n"      // baseline 180
      "at 0.203125 touch 0 moved 60 100\nat 0.203125 touch 1 moved 250 100\n"  // +10
      "at 0.21875 touch 0 moved 70 100\nat 0.21875 touch 1 moved 240 100\n"    // -10
      "at 0.25 quit");
  // Finger 0 has no command in the fourth frame, so it is stationary and the baseline of 120 is
  // dropped. The next frame takes 250 - 70 = 180, and the two after it give 190 - 180 = 10 and 170
  // - 180 = -10. Finger 1 is sent to the same place twice, yet a moved command without movement
  // still counts as moving and keeps the baseline.
  EXPECT_EQ(h->seen, (std::vector<std::string>{"Swap 20", "Swap 10", "Swap -10"}));
  EXPECT_FLOAT_EQ(h->swapBaseline(), 0.0f) << "every stationary frame since cleared it";
}

TEST_F(TouchHandlerTest, DoubleMoveKeepsThePinchBaseline) {
  RecordingTouchHandler* h = Make();
  Play(
      "at 0.125 touch 0 began 100 100\nat 0.125 touch 1 began 200 100\n"
      "at 0.140625 touch 0 moved 90 100\nat 0.140625 touch 1 moved 210 100\n"  // baseline 120
      "at 0.15625 touch 0 moved 90 110\nat 0.15625 touch 1 moved 210 110\n"    // parallel
      "at 0.171875 touch 0 moved 80 110\nat 0.171875 touch 1 moved 220 110\n"  // +20 from 120
      "at 0.25 quit");
  // The last frame has a separation of 220 - 80 = 140, which is 20 from the baseline of 120. Had
  // the parallel frame cleared it, 140 would have become a new baseline and no swap would be
  // reported.
  EXPECT_EQ(h->seen, (std::vector<std::string>{"DoubleMove 0,10", "Swap 20"}));
  EXPECT_EQ(log->Count("OnDoubleMove"), 1u);
}

TEST_F(TouchHandlerTest, MovementsAreRescaledToTheBaseResolution) {
  // Replaces the base size set by SetUp. The factors become 667 / 1334 = 0.5 across and 1125 / 750
  // = 1.5 up.
  world->SetScreenSize(1334, 750);
  RecordingTouchHandler* h = Make();
  // (10, 10) px per frame on a 1334 x 750 screen is (5, 15) on the 667 x 1125 base.
  Play("at 0.125 drag 0 100 100 140 140 0.0625\nat 0.3 quit");
  // The drag takes four frames of (10, 10). Three of them move and the fourth ends the touch, and
  // the click keeps its unscaled position.
  EXPECT_EQ(h->seen, (std::vector<std::string>{"Click 100,100", "Move 5,15", "Move 5,15",
                                               "Move 5,15", "Canceled"}));
}

TEST_F(TouchHandlerTest, RescalingCanBeTurnedOff) {
  world->SetScreenSize(1334, 750);
  RecordingTouchHandler* h = Make(true, false);
  Play("at 0.125 drag 0 100 100 130 130 0.046875\nat 0.3 quit");
  // Three frames of 10 px, the last of which ends the touch; the movements stay in screen pixels
  // although the screen is not the base size.
  EXPECT_EQ(h->seen,
            (std::vector<std::string>{"Click 100,100", "Move 10,10", "Move 10,10", "Canceled"}));
}

TEST_F(TouchHandlerTest, ResetActionValuesMakesTheNextTapASingleOne) {
  RecordingTouchHandler* h = Make();
  Play("at 0.1 touch 0 began 100 200\nat 0.12 touch 0 ended 100 200\nat 0.13 quit");
  // The script is split in two so that the reset falls after the first finger has lifted and
  // before the next one lands.
  h->ResetActionValues();
  Play("at 0.15 touch 0 began 100 200\nat 0.17 touch 0 ended 100 200\nat 0.3 quit");
  EXPECT_EQ(h->seen,
            (std::vector<std::string>{"Click 100,200", "Canceled", "Click 100,200", "Canceled"}));
}

TEST_F(TouchHandlerTest, TouchControlIgnoresTheMouseShiftAndWheel) {
  RecordingTouchHandler* h = Make();
  Play(
      "at 0.1 key LeftShift down\nat 0.1 mouse 100 100 down\nat 0.15 mouse 200 100\n"
      "at 0.2 scroll 3\nat 0.25 mouse 200 100 up\nat 0.3 quit");
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(h->seen.empty()) << h->seen.front();
}

// These rows need a handler with touch control off. In the drag row the pointer is 2 px from the
// press at first and reports nothing. Then it jumps from (102, 100) to (110, 104) and reports 8,4.
// One more held frame passes before the release and reports 0,0, so a held frame past the
// threshold reports even without movement. In the Shift row the press frame itself already rotates
// by 0,0.
const GestureCase kMouseCases[] = {
    {"a press is a click, its release a mouse-up",
     "at 0.1 mouse 100 100 down\nat 0.15 mouse 100 100 up\nat 0.3 quit",
     {"MouseClick", "MouseUp"}},
    {"a second press within 0.1 s is a double click, wherever it is",
     "at 0.1 mouse 100 100 down\nat 0.12 mouse 100 100 up\n"
     "at 0.15 mouse 400 300 down\nat 0.17 mouse 400 300 up\nat 0.3 quit",
     {"MouseClick", "MouseUp", "MouseDoubleClick", "MouseUp"}},
    {"a drag moves once 3 px from the press; the first held frame has no movement",
     "at 0.1 mouse 100 100 down\nat 0.13 mouse 102 100\nat 0.16 mouse 110 104\n"
     "at 0.19 mouse 110 104 up\nat 0.3 quit",
     {"MouseClick", "MouseMove 8,4", "MouseMove 0,0", "MouseUp"}},
    {"with left Shift held every held frame rotates, without a threshold",
     "at 0.1 key LeftShift down\nat 0.1 mouse 100 100 down\nat 0.125 mouse 101 100\n"
     "at 0.14 mouse 101 100 up\nat 0.2 key LeftShift up\nat 0.3 quit",
     {"MouseClick", "MouseRotate 0,0", "MouseRotate 1,0", "MouseUp"}},
    {"the wheel scrolls, and not while a held press is still within reach",
     "at 0.1 scroll 2\nat 0.2 mouse 100 100 down\nat 0.2 scroll 1\nat 0.25 mouse 100 100 up\n"
     "at 0.3 quit",
     {"MouseScroll", "MouseClick", "MouseUp"}},
};

TEST_F(TouchHandlerTest, MouseGesturesFromRunnerCommands) {
  for (const GestureCase& c : kMouseCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    RecordingTouchHandler* h = Make(false);
    Play(c.script);
    EXPECT_EQ(h->seen, c.expected);
  }
}

TEST_F(TouchHandlerTest, ShiftDragLogsTheBaseRotateLine) {
  // The handler itself is not needed, because the check reads the log that its base hook writes.
  Make(false);
  Play(
      "at 0.1 key LeftShift down\nat 0.1 mouse 100 100 down\nat 0.15 mouse 100 100 up\n"
      "at 0.3 quit");
  // Frames at 0.109, 0.125 and 0.141 hold the button; 0.156 releases it.
  EXPECT_EQ(log->Count("OnMouseRotate BASE"), 3u);
}

// A movement in pixels on a given screen, and the same movement on the 667 x 1125 base.
struct RescaleCase {
  fw::Vec2 screen;
  fw::Vec2 delta;
  fw::Vec2 expected;
};

TEST_F(TouchHandlerTest, RelativeDeltaPosScalesEachAxisByBaseOverScreen) {
  const RescaleCase cases[] = {
      {{1334, 750}, {10, 10}, {5, 15}},
      {{667, 1125}, {10, -4}, {10, -4}},
      {{1334, 2250}, {-8, 6}, {-4, 3}},
      {{1334, 750}, {0, 0}, {0, 0}},
  };
  for (const RescaleCase& c : cases) {
    SCOPED_TRACE(Pair(c.screen) + " " + Pair(c.delta));
    Fresh();
    // This has to follow Fresh, whose SetUp puts the screen back to the base size.
    world->SetScreenSize(static_cast<int>(c.screen.x), static_cast<int>(c.screen.y));
    // Added directly and not through Make, so the component keeps its default settings.
    auto* h = world->CreateObject("Touch")->AddComponent<RecordingTouchHandler>();
    world->StartScene();
    EXPECT_EQ(TouchHandler::Resolution(), c.screen);
    // Exact comparison works because the factors here are 0.5, 1 and 1.5, which a float holds
    // exactly. On 1334 x 2250 both are 0.5, so (-8, 6) becomes (-4, 3).
    EXPECT_EQ(h->RelativeDeltaPos(c.delta), c.expected);
    EXPECT_FLOAT_EQ(h->ResolutionFactorX(), 667.0f / c.screen.x);
    EXPECT_FLOAT_EQ(h->ResolutionFactorY(), 1125.0f / c.screen.y);
  }
}

// The test is on the length of the difference between the two movements, with 2 still counted as
// alike. For (0, 1.2) and (1.6, 0) that length is the root of 1.44 + 2.56, exactly 2; with 1.61 it
// is about 2.008 and fails.
TEST_F(TouchHandlerTest, IsDoubleMoveUpToTheOffsetAndNotBeyond) {
  RecordingTouchHandler* h = Make();
  struct Case {
    fw::Vec3 a, b;
    bool expected;
  };
  const Case cases[] = {
      {{5, 0, 0}, {5, 0, 0}, true},         {{5, 0, 0}, {3, 0, 0}, true},  // exactly 2
      {{5, 0, 0}, {2.999f, 0, 0}, false},                                  // just over
      {{0, 1.2f, 0}, {1.6f, 0, 0}, true},                                  // diagonal: length 2
      {{0, 1.2f, 0}, {1.61f, 0, 0}, false}, {{0, 0, 0}, {0, 0, 2.01f}, false},  // z counts too
      {{-10, 4, 0}, {10, -4, 0}, false},                                        // a pinch
  };
  for (const Case& c : cases)
    EXPECT_EQ(h->IsDoubleMove(c.a, c.b), c.expected)
        << c.a.x << "," << c.a.y << "," << c.a.z << " vs " << c.b.x << "," << c.b.y << "," << c.b.z;
}

TEST_F(TouchHandlerTest, RegistrationFollowsTheLastCreatedAndSurvivesAnOtherOnesEnd) {
  RecordingTouchHandler* first = Make();
  EXPECT_EQ(TouchHandler::Instance.get(), first);
  auto* second = world->CreateObject("Second")->AddComponent<RecordingTouchHandler>();
  // The newest handler takes over the registration, even though the first one is still alive.
  EXPECT_EQ(TouchHandler::Instance.get(), second);
  world->Destroy(first->gameObject());
  Frames(1);
  // The first handler's end leaves the registration alone, since it no longer points to it.
  // Clearing it regardless would lose the live second handler.
  EXPECT_EQ(TouchHandler::Instance.get(), second);
  world->Destroy(second->gameObject());
  Frames(1);
  // The registered handler's own end does clear it, so no pointer to a destroyed component is left
  // behind.
  EXPECT_EQ(TouchHandler::Instance.get(), nullptr);
}

TEST_F(TouchHandlerTest, CreationTurnsOnMouseSimulation) {
  // Turned off first, so that the check shows the handler switching it on and not a value that was
  // already there.
  fw::Input::Of(*world).simulateMouseWithTouches = false;
  Make();
  EXPECT_TRUE(fw::Input::Of(*world).simulateMouseWithTouches);
}

}  // namespace
}  // namespace game
