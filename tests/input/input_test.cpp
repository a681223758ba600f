// Input state as behaviours read it each frame.
#include "platform/input/input.h"

#include <gtest/gtest.h>

#include "platform/input/mouse_fingers.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

// Checks what a behaviour can read from Input in a given frame. A test queues raw touch, mouse,
// key or scroll events, runs frames with Frames, and then reads the state back; queued events
// become visible once a frame has run. The pinch tests add MouseFingers in between: it is given
// mouse and Ctrl input, and its BeforeFrame has to run ahead of the frame that should show the
// resulting touches. They share one running value, the last finger separation, so a drag or wheel
// notch is measured from a baseline taken after the fingers have landed.
class InputTest : public WorldTest {
 protected:
  Input& in() { return Input::Of(*world); }
};

TEST_F(InputTest, AFingerBeginsStaysDownStationaryMovesAndEnds) {
  in().QueueTouch(0, TouchPhase::Began, Vec2(10, 20));
  Frames(1);
  ASSERT_EQ(in().touchCount(), 1);
  EXPECT_EQ(in().GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(in().GetTouch(0).position, Vec2(10, 20));
  Frames(1);
  ASSERT_EQ(in().touchCount(), 1);
  EXPECT_EQ(in().GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(in().GetTouch(0).deltaPosition, Vec2(0, 0));
  in().QueueTouch(0, TouchPhase::Moved, Vec2(15, 18));
  Frames(1);
  EXPECT_EQ(in().GetTouch(0).phase, TouchPhase::Moved);
  // The delta is the new position less the one from the frame before: (15, 18) - (10, 20) = (5,
  // -2).
  EXPECT_EQ(in().GetTouch(0).deltaPosition, Vec2(5, -2));
  in().QueueTouch(0, TouchPhase::Ended, Vec2(15, 18));
  Frames(1);
  // An ended touch is still listed for one frame, so that readers can see the Ended phase; the
  // next frame drops it.
  ASSERT_EQ(in().touchCount(), 1);
  EXPECT_EQ(in().GetTouch(0).phase, TouchPhase::Ended);
  Frames(1);
  EXPECT_EQ(in().touchCount(), 0);
}

TEST_F(InputTest, TheFirstFingerSimulatesMouseButtonZero) {
  struct Row {
    bool down, held, up;
  };
  std::vector<Row> seen;
  auto sample = [&] {
    seen.push_back({in().GetMouseButtonDown(0), in().GetMouseButton(0), in().GetMouseButtonUp(0)});
  };
  // Finger id 3 shows that the simulated button does not depend on the finger having id 0.
  in().QueueTouch(3, TouchPhase::Began, Vec2(100, 200));
  Frames(1);
  sample();
  EXPECT_EQ(in().mousePosition(), Vec2(100, 200));
  Frames(1);
  sample();
  in().QueueTouch(3, TouchPhase::Ended, Vec2(100, 200));
  Frames(1);
  sample();
  Frames(1);
  sample();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[0].down && seen[0].held && !seen[0].up);
  EXPECT_TRUE(!seen[1].down && seen[1].held && !seen[1].up);
  // On the release frame the button already counts as not held, while up is true for that frame
  // alone.
  EXPECT_TRUE(!seen[2].down && !seen[2].held && seen[2].up);
  EXPECT_TRUE(!seen[3].down && !seen[3].held && !seen[3].up);
  EXPECT_FALSE(in().GetMouseButton(1));
}

TEST_F(InputTest, MouseScrollAndShiftLastAsLongAsTheyShould) {
  in().QueueMouseMove(Vec2(5, 6));
  in().QueueMouseButton(0, true);
  in().QueueScroll(Vec2(0, 2));
  in().QueueScroll(Vec2(0, 1));
  in().QueueKey(Key::LeftShift, true);
  Frames(1);
  EXPECT_TRUE(in().GetMouseButtonDown(0));
  // Scrolls queued for the same frame add up: 2 + 1 = 3.
  EXPECT_EQ(in().mouseScrollDelta(), Vec2(0, 3));
  EXPECT_TRUE(in().GetKey(Key::LeftShift));
  Frames(1);
  EXPECT_EQ(in().mouseScrollDelta(), Vec2(0, 0)) << "scroll is per frame";
  EXPECT_TRUE(in().GetMouseButton(0));
  EXPECT_TRUE(in().GetKey(Key::LeftShift)) << "keys stay down until released";
  EXPECT_EQ(in().touchCount(), 0) << "the mouse does not make touches";
}

TEST_F(InputTest, ATapWithinOneFrameStillBeginsBeforeItEnds) {
  in().QueueTouch(0, TouchPhase::Began, Vec2(4, 4));
  // Both events are queued before a frame runs, so the end has to wait for the second frame;
  // otherwise a reader would miss the press.
  in().QueueTouch(0, TouchPhase::Ended, Vec2(4, 4));
  Frames(1);
  ASSERT_EQ(in().touchCount(), 1);
  EXPECT_EQ(in().GetTouch(0).phase, TouchPhase::Began);
  Frames(1);
  ASSERT_EQ(in().touchCount(), 1);
  EXPECT_EQ(in().GetTouch(0).phase, TouchPhase::Ended);
  Frames(1);
  EXPECT_EQ(in().touchCount(), 0);
}

TEST_F(InputTest, TwoFingersKeepTheirOwnRecords) {
  in().QueueTouch(0, TouchPhase::Began, Vec2(0, 0));
  in().QueueTouch(1, TouchPhase::Began, Vec2(50, 0));
  Frames(1);
  in().QueueTouch(1, TouchPhase::Moved, Vec2(60, 0));
  Frames(1);
  ASSERT_EQ(in().touchCount(), 2);
  EXPECT_EQ(in().GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(in().GetTouch(1).fingerId, 1);
  EXPECT_EQ(in().GetTouch(1).deltaPosition, Vec2(10, 0));
  // An end for a finger that never began is ignored.
  in().QueueTouch(7, TouchPhase::Ended, Vec2(1, 1));
  Frames(1);
  EXPECT_EQ(in().touchCount(), 2);
}

// The window's mouse pinches: a wheel notch, and Ctrl + drag in proportion to the drag, so a
// tenth of the height is a notch and a long drag down keeps zooming in instead of stopping when
// the fingers meet.
class MousePinchTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    mouse.SetViewport(540, 960);
  }
  // How far the pinch's fingers moved apart over the frames run, summed as the camera sums it.
  float Spread(int frames) {
    float total = 0.0f;
    for (int i = 0; i < frames; ++i) {
      mouse.BeforeFrame(in());
      Frames(1);
      // The differences telescope, so the total is the final separation less the value that last
      // held on entry.
      total += Separation() - last;
      last = Separation();
    }
    return total;
  }
  float Separation() {
    Vec2 a{0.0f}, b{0.0f};
    int found = 0;
    for (int i = 0; i < in().touchCount(); ++i) {
      const Touch& t = in().GetTouch(i);
      if (t.fingerId == MouseFingers::kPinchFingerA) a = t.position, ++found;
      if (t.fingerId == MouseFingers::kPinchFingerB) b = t.position, ++found;
    }
    // Without both pinch fingers the previous value is returned, so that frame adds zero to the
    // sum.
    return found == 2 ? glm::length(b - a) : last;
  }
  // Ctrl + drag from the middle by dy pixels (up is positive) in steps of 8 pixels.
  float CtrlDrag(float dy) {
    mouse.SetCtrl(true);
    mouse.Button(true, Vec2(270, 480), in());
    Spread(1);
    // The gap at which the fingers landed becomes the baseline, so the total holds the drag alone.
    last = Separation();
    float moved = 0.0f, total = 0.0f;
    // The steps are whole 8 pixels: 96 takes 12 frames and 576 takes 72. A distance that is no
    // multiple of 8 would overshoot to the next one.
    while (std::abs(moved) < std::abs(dy)) {
      moved += dy > 0 ? 8.0f : -8.0f;
      mouse.Move(Vec2(270, 480 + moved), in());
      total += Spread(1);
    }
    mouse.Button(false, Vec2(270, 480 + moved), in());
    Spread(1);
    mouse.SetCtrl(false);
    return total;
  }
  MouseFingers mouse;
  float last = 0.0f;
};

TEST_F(MousePinchTest, ACtrlDragOfATenthOfTheHeightZoomsAsFarAsAWheelNotch) {
  mouse.Move(Vec2(270, 480), in());
  mouse.Wheel(Vec2(0, 1), in());
  Spread(1);
  last = Separation();
  // The sum runs two frames past kWheelPinchFrames, so it does not stop short of the notch's end.
  const float notch = Spread(MouseFingers::kWheelPinchFrames + 2);
  ASSERT_GT(notch, 0.0f);
  EXPECT_NEAR(CtrlDrag(96.0f), notch, notch * 0.05f);
  EXPECT_NEAR(CtrlDrag(-96.0f), -notch, notch * 0.05f);
}

TEST_F(MousePinchTest, ALongCtrlDragDownKeepsZoomingInProportionally) {
  const float one = CtrlDrag(-96.0f);
  // 576 is six times 96, and from y = 480 the drag ends at -96, below the bottom of the viewport.
  const float six = CtrlDrag(-576.0f);
  EXPECT_NEAR(six, one * 6.0f, std::abs(one) * 0.1f);
}

}  // namespace
}  // namespace fw::test
