// Input state as behaviours read it each frame.
#include "platform/input/input.h"

#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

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
  EXPECT_EQ(in().GetTouch(0).deltaPosition, Vec2(5, -2));
  in().QueueTouch(0, TouchPhase::Ended, Vec2(15, 18));
  Frames(1);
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

}  // namespace
}  // namespace fw::test
