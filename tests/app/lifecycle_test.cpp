// The app's lifecycle: in the background and during a host's video the game stands still and
// then goes on where it left off; wall times here are made up, frames are 1/64 s.
#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include "app/desktop_host.h"
#include "platform/core/settings.h"
#include "tests/effects/effect_fixture.h"

namespace game::test {
namespace {

constexpr double kFrame = 1.0 / 64.0;

class LifecycleTest : public EffectTest {
 protected:
  fw::AppLifecycleOptions RealTime() const {
    fw::AppLifecycleOptions o;
    o.firstFrame = kFrame;
    return o;
  }
  // One pass of the front end's loop at wall time `wall`, then the wall clock moves a frame on.
  bool Pass(fw::AppLifecycle& life) {
    const auto dt = life.NextFrame(wall);
    wall += kFrame;
    if (dt) world->Step(static_cast<float>(*dt));
    return dt.has_value();
  }
  // Lights a fuse and runs until it burns down; `away` runs before pass `awayAt`. The game
  // time from the tap until it went off.
  double FuseGoesOffAfter(fw::AppLifecycle& life, int awayAt, const std::function<void()>& away) {
    fw::GameObject* firework = Spawn("Fused");
    Tap(firework);
    const double tapped = world->time();
    for (int pass = 0; pass < 2000; ++pass) {
      if (pass == awayAt) away();
      if (Pass(life) && FuseOf(firework).fit_stop) return world->time() - tapped;
    }
    ADD_FAILURE() << "the fuse never went off";
    return -1;
  }

  double wall = 1000.0;
};

TEST_F(LifecycleTest, BackgroundInTheFuseCountdownDelaysNothingInGameTimeAndFlushes) {
  fw::AppLifecycle reference(*world, RealTime());
  const double uninterrupted = FuseGoesOffAfter(reference, -1, [] {});
  const int middle = static_cast<int>(uninterrupted / kFrame / 2);
  ASSERT_GT(middle, 4);

  // Same again, with 10 s away in the middle; a setting changed just before must be on disk.
  fw::AppLifecycle life(*world, RealTime());
  const double offAfter = FuseGoesOffAfter(life, middle, [&] {
    world->settings().SetInt("unlocked_Candle", 1);
    life.EnterBackground();
    EXPECT_TRUE(life.paused());
    EXPECT_TRUE(device->paused()) << "the sound holds still";
    EXPECT_EQ(fw::Settings(data.path() / fw::Settings::kFileName).GetInt("unlocked_Candle"), 1)
        << "flushed on the way out";
    const double frozen = world->time();
    for (int i = 0; i < 640; ++i) EXPECT_FALSE(Pass(life));  // 10 s of wall time
    EXPECT_EQ(world->time(), frozen);
    life.EnterForeground();
    EXPECT_FALSE(device->paused());
  });
  EXPECT_DOUBLE_EQ(offAfter, uninterrupted);
  EXPECT_TRUE(log->Contains("app: paused (background)"));
  EXPECT_TRUE(log->Contains("app: resumed"));
}

TEST_F(LifecycleTest, RepeatedEventsChangeNothingAndTheFirstFrameBackIsShort) {
  fw::AppLifecycle life(*world, RealTime());
  life.EnterForeground();  // not away: nothing to do
  EXPECT_EQ(log->Count("app: resumed"), 0u);
  ASSERT_TRUE(Pass(life));
  life.EnterBackground();
  life.EnterBackground();
  EXPECT_EQ(log->Count("app: paused (background)"), 1u);
  wall += 30.0;
  EXPECT_FALSE(life.NextFrame(wall));
  life.EnterForeground();
  EXPECT_EQ(life.NextFrame(wall + 5.0), kFrame) << "the first frame back, however long away";
  EXPECT_NEAR(*life.NextFrame(wall + 5.0 + 0.03), 0.03, 1e-9);
  EXPECT_DOUBLE_EQ(*life.NextFrame(wall + 6.0), 0.1) << "a stall is cut to the longest frame";
}

TEST_F(LifecycleTest, AHostVideoHoldsTheGameUntilItReportsButNotAScript) {
  struct Case {
    bool pauseForVideo;
    double gameTimeDuringVideo;  // game seconds that pass while the 3 s video plays
  };
  for (const Case c : {Case{true, 0.0}, Case{false, 3.0}}) {
    SCOPED_TRACE(c.pauseForVideo ? "interactive" : "scripted");
    fw::DesktopHostOptions hostOptions;
    hostOptions.videoSeconds = 3.0f;
    world->SetHost(std::make_unique<fw::DesktopHost>(*world, hostOptions));
    fw::AppLifecycleOptions o = RealTime();
    o.pauseForVideo = c.pauseForVideo;
    fw::AppLifecycle life(*world, o);
    ASSERT_TRUE(Pass(life));
    ASSERT_FALSE(world->host().Call("UnlockItemVideo"));
    const double before = world->time();
    int passes = 0;
    while (world->host().videoPlaying() && passes < 1000) {
      Pass(life);
      ++passes;
      EXPECT_EQ(life.videoPause(), c.pauseForVideo);
    }
    EXPECT_NEAR(passes * kFrame, 3.0, 2 * kFrame) << "the video's own clock ran in wall time";
    EXPECT_NEAR(world->time() - before, c.gameTimeDuringVideo, 2 * kFrame);
    ASSERT_TRUE(Pass(life));
    EXPECT_FALSE(life.paused());
    EXPECT_TRUE(log->Contains("host: no object \"ADManager\" for Video_CallBack"))
        << "the report was delivered once the game ran again";
    log->Clear();
  }
}

}  // namespace
}  // namespace game::test
