/*
 * Feeds hand-made SDL events through SdlInput into a world's Input and checks the touches, mouse,
 * wheel and keys that come out, frame by frame. Small builders fill in the SDL events, and the
 * fixture's Frame delivers them, runs the per-frame step and then starts the input frame, so the
 * checks after it see that frame's state. Touches, held buttons and pinches carry over from one
 * Frame to the next, which makes the order and number of Frame calls part of what each test
 * checks. Empty frames count too, as a wheel pinch moves on during them.
 */
#include "platform/desktop/sdl_input.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/core/world.h"
#include "platform/input/input.h"

namespace fw {
namespace {

// Positions are in window units with y growing downwards, as SDL reports them. The default mouse
// id stands for a real mouse; passing SDL_TOUCH_MOUSEID imitates a mouse event that SDL derived
// from a touch.
SDL_Event MouseButton(bool down, int x, int y, Uint32 which = 0, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.which = which;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event MouseMotion(int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.which = which;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

// Fills both the whole and the precise amount, as SDL does. Flipping changes only the direction
// field and leaves the sign of y alone, so the code under test has to turn it round itself.
SDL_Event Wheel(float y, bool flipped = false, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.which = which;
  e.wheel.y = static_cast<Sint32>(y);
  e.wheel.preciseY = y;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

// x and y run from 0 to 1 across the window, with y downwards, unlike the mouse builders' window
// units.
SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y, SDL_TouchID touch = 7) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = touch;
  e.tfinger.fingerId = finger;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

SDL_Event KeyEvent(bool down, SDL_Scancode code) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  return e;
}

SDL_Event FocusLost() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  return e;
}

class SdlInputTest : public ::testing::Test {
 protected:
  SdlInputTest() : input(Input::Of(world)) { sdl.SetViewport(540, 960, 540, 960); }

  // One frame: the events, the per-frame step, then the frame's input state.
  void Frame(std::initializer_list<SDL_Event> events = {}) {
    for (const SDL_Event& e : events) sdl.Handle(e, input);
    sdl.BeforeFrame(input);
    input.BeginFrame(world);
  }
  // Null means no such finger in this frame, which the Ctrl test uses to show that the mouse
  // finger is absent.
  const Touch* FindTouch(int32_t finger) const {
    for (const Touch& t : input.touches())
      if (t.fingerId == finger) return &t;
    return nullptr;
  }
  // Measured from A to B along x, so it would turn negative if the fingers crossed. A missing
  // finger gives -1, which fails the checks for a positive or expected separation.
  float PinchSeparation() const {
    const Touch* a = FindTouch(SdlInput::kPinchFingerA);
    const Touch* b = FindTouch(SdlInput::kPinchFingerB);
    return a && b ? b->position.x - a->position.x : -1.0f;
  }

  // world must stay declared before input: members are initialised in this order, and the
  // constructor obtains input from world.
  World world;
  Input& input;
  SdlInput sdl;
};

struct Viewport {
  int windowW, windowH, drawableW, drawableH;
};

TEST_F(SdlInputTest, MouseDragIsFingerZeroAndButtonZeroInDrawablePixelsFromBelow) {
  // The second viewport has two pixels per window unit, so the point (50, 60) becomes (100, 1920 -
  // 120). Each pass has to end with no touch or button held, as both share one fixture.
  for (const Viewport v : {Viewport{540, 960, 540, 960}, Viewport{540, 960, 1080, 1920}}) {
    SCOPED_TRACE(v.drawableW);
    sdl.SetViewport(v.windowW, v.windowH, v.drawableW, v.drawableH);
    const float s = static_cast<float>(v.drawableW) / static_cast<float>(v.windowW);
    const float h = static_cast<float>(v.drawableH);

    Frame({MouseMotion(50, 60)});
    EXPECT_EQ(input.touchCount(), 0);
    EXPECT_EQ(input.mousePosition(), Vec2(50 * s, h - 60 * s));
    EXPECT_FALSE(input.GetMouseButton(0));

    // The right button goes down in the same frame and must not add a second touch.
    Frame({MouseButton(true, 100, 200), MouseButton(true, 100, 200, 0, SDL_BUTTON_RIGHT)});
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).fingerId, 0);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(input.GetTouch(0).position, Vec2(100 * s, h - 200 * s));
    EXPECT_TRUE(input.GetMouseButtonDown(0));
    EXPECT_EQ(input.mousePosition(), Vec2(100 * s, h - 200 * s));

    // Moving up from 200 to 180 gives a positive y delta, since the output is measured from below:
    // (10, 20), or (20, 40) at double density.
    Frame({MouseMotion(110, 180)});
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(input.GetTouch(0).deltaPosition, Vec2(10 * s, 20 * s));
    EXPECT_TRUE(input.GetMouseButton(0));
    EXPECT_FALSE(input.GetMouseButtonDown(0));

    Frame();
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);

    Frame({MouseButton(false, 110, 180, 0, SDL_BUTTON_RIGHT)});
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);

    // An ended touch is still reported for one frame, so that its phase can be read, and is gone
    // in the next.
    Frame({MouseButton(false, 110, 180)});
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(input.GetMouseButtonUp(0));

    Frame();
    EXPECT_EQ(input.touchCount(), 0);
    EXPECT_FALSE(input.GetMouseButton(0));
  }
}

// SDL can report one physical action twice, as a touch and as a mouse event; taking both would
// count it double.
TEST_F(SdlInputTest, EventsSdlMadeFromTouchesOrFromTheMouseAreIgnored) {
  Frame({MouseButton(true, 10, 10, SDL_TOUCH_MOUSEID), MouseMotion(20, 20, SDL_TOUCH_MOUSEID),
         Wheel(1.0f, false, SDL_TOUCH_MOUSEID),
         Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, SDL_MOUSE_TOUCHID)});
  EXPECT_EQ(input.touchCount(), 0);
  EXPECT_FALSE(input.GetMouseButton(0));
  EXPECT_EQ(input.mouseScrollDelta(), Vec2(0.0f));
  EXPECT_EQ(input.mousePosition(), Vec2(0.0f));
  // Runs past the length of a whole wheel pinch, to show that none starts late either.
  for (int i = 0; i < SdlInput::kWheelPinchFrames + 2; ++i) Frame();
  EXPECT_EQ(input.touchCount(), 0);
}

struct WheelCase {
  float y;
  bool flipped;
  float direction;  // +1 the fingers spread, -1 they close
};

TEST_F(SdlInputTest, WheelScrollsAndPinchesAboutThePointerOverAFewFrames) {
  const WheelCase cases[] = {{1.0f, false, 1.0f}, {-2.0f, false, -1.0f}, {1.0f, true, -1.0f}};
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << (c.flipped ? " flipped" : ""));
    const Vec2 centre(270.0f, 960.0f - 300.0f);
    Frame({MouseMotion(270, 300)});
    // The pinch opens at its start separation in the frame of the wheel event; the travel is
    // spread over the kWheelPinchFrames frames after it.
    Frame({Wheel(c.y, c.flipped)});
    EXPECT_EQ(input.mouseScrollDelta(), Vec2(0.0f, c.y * (c.flipped ? -1.0f : 1.0f)));
    ASSERT_EQ(input.touchCount(), 2);
    EXPECT_EQ(FindTouch(SdlInput::kPinchFingerA)->phase, TouchPhase::Began);
    EXPECT_EQ(FindTouch(SdlInput::kPinchFingerB)->phase, TouchPhase::Began);
    EXPECT_FLOAT_EQ(PinchSeparation(), sdl.pinchStartSeparation());
    // The real mouse button is up: a pinch must not press it.
    EXPECT_FALSE(input.GetMouseButton(0));

    float previous = PinchSeparation();
    for (int i = 0; i < SdlInput::kWheelPinchFrames; ++i) {
      Frame();
      EXPECT_EQ(input.mouseScrollDelta(), Vec2(0.0f));
      ASSERT_EQ(input.touchCount(), 2);
      EXPECT_EQ(FindTouch(SdlInput::kPinchFingerA)->phase, TouchPhase::Moved);
      const Vec2 mid = (FindTouch(SdlInput::kPinchFingerA)->position +
                        FindTouch(SdlInput::kPinchFingerB)->position) *
                       0.5f;
      EXPECT_EQ(mid, centre);
      EXPECT_GT((PinchSeparation() - previous) * c.direction, 0.0f);
      previous = PinchSeparation();
      EXPECT_FALSE(input.GetMouseButton(0));
    }
    // Two notches of -2 close the fingers by two wheel steps, with the full travel reached in the
    // last moving frame. The fingers lift only in the frame after that.
    EXPECT_FLOAT_EQ(PinchSeparation(),
                    sdl.pinchStartSeparation() + std::abs(c.y) * c.direction * sdl.wheelStep());
    Frame();
    EXPECT_EQ(FindTouch(SdlInput::kPinchFingerA)->phase, TouchPhase::Ended);
    EXPECT_EQ(FindTouch(SdlInput::kPinchFingerB)->phase, TouchPhase::Ended);
    Frame();
    EXPECT_EQ(input.touchCount(), 0);
  }
}

// A second notch adds its step to the target and starts the frame count again. Its own frame
// already counts as one, so kWheelPinchFrames - 1 empty frames complete the pinch and the next one
// ends it.
TEST_F(SdlInputTest, MoreWheelWhilePinchingExtendsThePinch) {
  Frame({MouseMotion(270, 480)});
  Frame({Wheel(1.0f)});
  Frame();
  Frame();
  Frame({Wheel(1.0f)});
  for (int i = 0; i < SdlInput::kWheelPinchFrames - 1; ++i) Frame();
  EXPECT_EQ(FindTouch(SdlInput::kPinchFingerA)->phase, TouchPhase::Moved);
  EXPECT_FLOAT_EQ(PinchSeparation(), sdl.pinchStartSeparation() + 2.0f * sdl.wheelStep());
  Frame();
  EXPECT_EQ(FindTouch(SdlInput::kPinchFingerA)->phase, TouchPhase::Ended);
}

TEST_F(SdlInputTest, CtrlDragPinchesWithVerticalMovement) {
  sdl.SetViewport(540, 960, 1080, 1920);
  // The press at window (270, 500) doubles to (540, 1000), and 1000 from the top is 920 from
  // below.
  const Vec2 centre(540.0f, 1920.0f - 1000.0f);
  Frame({KeyEvent(true, SDL_SCANCODE_LCTRL), MouseButton(true, 270, 500)});
  ASSERT_EQ(input.touchCount(), 2);
  EXPECT_EQ(FindTouch(SdlInput::kMouseFinger), nullptr);
  EXPECT_FALSE(input.GetMouseButton(0));
  EXPECT_FLOAT_EQ(PinchSeparation(), sdl.dragPinchStartSeparation());

  Frame({MouseMotion(300, 450)});  // 50 window units up: 100 pixels, scaled to the zoom range
  EXPECT_EQ(FindTouch(SdlInput::kPinchFingerB)->phase, TouchPhase::Moved);
  EXPECT_FLOAT_EQ(PinchSeparation(), sdl.dragPinchStartSeparation() + 100.0f * sdl.dragPinchGain());
  // The pointer also went 30 units sideways, yet the pinch stays centred on where the button was
  // pressed.
  EXPECT_EQ((FindTouch(SdlInput::kPinchFingerA)->position +
             FindTouch(SdlInput::kPinchFingerB)->position) *
                0.5f,
            centre);

  Frame({MouseMotion(300, 900)});  // far down: the fingers stop short of each other
  EXPECT_GT(PinchSeparation(), 0.0f);

  Frame({KeyEvent(false, SDL_SCANCODE_LCTRL), MouseButton(false, 300, 900)});
  EXPECT_EQ(FindTouch(SdlInput::kPinchFingerA)->phase, TouchPhase::Ended);
  EXPECT_EQ(FindTouch(SdlInput::kPinchFingerB)->phase, TouchPhase::Ended);
  // Button 0 was never reported as down during the pinch, so letting go must not report a release.
  EXPECT_FALSE(input.GetMouseButtonUp(0));
  Frame();
  EXPECT_EQ(input.touchCount(), 0);

  // Without Ctrl the next press is an ordinary finger 0 again.
  Frame({MouseButton(true, 10, 10)});
  EXPECT_NE(FindTouch(SdlInput::kMouseFinger), nullptr);
  EXPECT_TRUE(input.GetMouseButtonDown(0));
}

TEST_F(SdlInputTest, TouchscreenFingersGetSmallStableIdsInDrawablePixels) {
  sdl.SetViewport(540, 960, 1080, 1920);
  Frame({Finger(SDL_FINGERDOWN, 9001, 0.25f, 0.25f), Finger(SDL_FINGERDOWN, 42, 0.5f, 1.0f)});
  ASSERT_EQ(input.touchCount(), 2);
  // Ids follow the order of arrival, not SDL's numbers. The height is turned over: (1 - 0.25) *
  // 1920 = 1440.
  EXPECT_EQ(FindTouch(0)->position, Vec2(270.0f, 1440.0f));
  EXPECT_EQ(FindTouch(1)->position, Vec2(540.0f, 0.0f));
  // As on the phone, the first finger drives mouse button 0.
  EXPECT_TRUE(input.GetMouseButtonDown(0));

  Frame({Finger(SDL_FINGERMOTION, 42, 0.5f, 0.75f), Finger(SDL_FINGERUP, 9001, 0.25f, 0.25f)});
  EXPECT_EQ(FindTouch(0)->phase, TouchPhase::Ended);
  EXPECT_EQ(FindTouch(1)->phase, TouchPhase::Moved);
  EXPECT_EQ(FindTouch(1)->position, Vec2(540.0f, 480.0f));

  // The lowest free id goes to the next finger; the one still down keeps its id.
  Frame({Finger(SDL_FINGERDOWN, 77, 0.0f, 0.0f), Finger(SDL_FINGERUP, 12345, 0.1f, 0.1f)});
  // Finger 12345 never went down, so its lift changes nothing.
  ASSERT_EQ(input.touchCount(), 2);
  EXPECT_EQ(FindTouch(0)->phase, TouchPhase::Began);
  EXPECT_EQ(FindTouch(0)->position, Vec2(0.0f, 1920.0f));
  EXPECT_EQ(FindTouch(1)->phase, TouchPhase::Stationary);
}

TEST_F(SdlInputTest, LeftShiftIsAKeyAndFocusLossReleasesEverything) {
  Frame({KeyEvent(true, SDL_SCANCODE_RSHIFT)});
  EXPECT_FALSE(input.GetKey(Key::LeftShift));
  Frame({KeyEvent(true, SDL_SCANCODE_LSHIFT)});
  EXPECT_TRUE(input.GetKey(Key::LeftShift));

  Frame({MouseButton(true, 100, 100), Finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f)});
  Frame({MouseMotion(200, 200), Wheel(1.0f)});  // no wheel pinch over a real finger
  Frame();
  ASSERT_EQ(input.touchCount(), 2);
  // The mouse already holds id 0, so the touchscreen finger gets id 1.
  EXPECT_EQ(FindTouch(1)->position, Vec2(270.0f, 480.0f));
  Frame({FocusLost()});
  EXPECT_FALSE(input.GetKey(Key::LeftShift));
  EXPECT_FALSE(input.GetMouseButton(0));
  ASSERT_EQ(input.touchCount(), 2);
  // Canceled rather than Ended lets a reader tell an interrupted gesture from a finished one.
  for (const Touch& t : input.touches()) EXPECT_EQ(t.phase, TouchPhase::Canceled) << t.fingerId;
  // Cancelled touches keep their last position: the mouse was at y 200, and 960 - 200 = 760.
  EXPECT_EQ(FindTouch(0)->position, Vec2(200.0f, 760.0f));
  EXPECT_EQ(FindTouch(1)->position, Vec2(270.0f, 480.0f));
  Frame();
  EXPECT_EQ(input.touchCount(), 0);

  // A wheel pinch in progress is cancelled too, and a release after it does nothing.
  Frame({Wheel(1.0f)});
  Frame();
  Frame({FocusLost()});
  ASSERT_EQ(input.touchCount(), 2);
  EXPECT_EQ(FindTouch(SdlInput::kPinchFingerA)->phase, TouchPhase::Canceled);
  // These releases belong to presses that were already cancelled, so they must bring back neither
  // a touch nor a button-up.
  Frame({MouseButton(false, 200, 200), Finger(SDL_FINGERUP, 5, 0.5f, 0.5f)});
  EXPECT_EQ(input.touchCount(), 0);
  EXPECT_FALSE(input.GetMouseButtonUp(0));
}

}  // namespace
}  // namespace fw
