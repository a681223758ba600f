// When a recording ends: with a show chosen from 表演 as with --show, only once every firework
// it lit has gone off and faded, never while no show plays. On the authored scene, through the
// session the window runs, headless.
#include "app/show_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/session.h"
#include "game/yard.h"
#include "platform/audio/audio.h"
#include "platform/headless/script.h"
#include "tests/support/world_fixture.h"

namespace fw {
namespace {

constexpr double kFrame = 1.0 / 64.0;

// Into the game with a rocket picked; `more` follows.
std::string Script(const std::string& more) {
  return "at 0.5 click OverlayCanvas/FirstPage/Enter\n"
         "at 1.0 host ADManager Video_CallBack\n"
         "at 6.0 click MenuCanvas/MenuPanel/PyroList/Content/ItemCell\n" +
         more;
}

struct Recorded {
  double overAt = -1.0;     // game time Over first said so, or -1
  double lastGoOff = -1.0;  // of the yard's fireworks, -1 when one never went off
  size_t lit = 0;
};

Recorded Record(const std::string& script, double seconds) {
  test::TempDir data;
  std::filesystem::create_directories(data.path() / "shows");
  std::filesystem::copy_file(std::string(FW_SOURCE_DIR) + "/tests/scenes/record_show.json",
                             data.path() / "shows" / "show_1.json");
  RegisterAllComponents();
  RunnerOptions o;
  o.headless = true;
  o.scene = std::string(FW_SOURCE_DIR) + "/assets/scenes/main.json";
  o.dataDir = data.path().string();
  o.dt = kFrame;
  o.seconds = seconds;
  o.host = HostKind::None;
  o.script = "record.script";  // the name the commands go by
  ScriptParseResult parsed = ParseScript(script, "record.script");
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  Session session(
      o, std::move(parsed.commands),
      {.sink = [](std::string_view) {}, .fixedDt = true, .defaultSeconds = {}, .host = nullptr});
  std::string error;
  EXPECT_TRUE(session.Load(std::make_unique<NullAudioDevice>(), error)) << error;
  session.Start();
  ShowRecordingEnd end;
  Recorded run;
  while (session.Step(kFrame)) {
    if (end.Over(session.world().time())) {
      run.overAt = session.world().time();
      break;
    }
  }
  if (game::Yard* yard = game::Yard::Instance.get()) {
    for (const game::YardEntry& e : yard->entries()) {
      if (!e.lit) continue;
      ++run.lit;
      run.lastGoOff = e.wentOffAt < 0.0 ? -1e9 : std::max(run.lastGoOff, e.wentOffAt);
    }
  }
  return run;
}

TEST(ShowRecordingEndTest, AShowChosenFromTheMenuEndsTheRecordingOnceItHasFaded) {
  const Recorded run = Record(Script("at 6.5 click GameCanvas/GamePanel/Shows\n"
                                     "at 6.7 click GameCanvas/GamePanel/ShowList/Entries/Show1\n"),
                              60.0);
  ASSERT_GT(run.overAt, 0.0) << "the show never ended the recording";
  EXPECT_EQ(run.lit, 2u) << "both rockets of the show were lit";
  ASSERT_GT(run.lastGoOff, 6.7);
  EXPECT_GE(run.overAt, run.lastGoOff + ShowEnd::kFadeSeconds);
  EXPECT_LT(run.overAt, run.lastGoOff + ShowEnd::kFadeSeconds + 2 * kFrame);
}

TEST(ShowRecordingEndTest, WithoutAShowNothingEndsTheRecording) {
  // The picked rocket is lit and goes off; no show was played.
  const Recorded run = Record(Script("at 6.5 click Rocket_RedPeony\n"), 25.0);
  EXPECT_LT(run.overAt, 0.0);
  EXPECT_EQ(run.lit, 1u);
}

}  // namespace
}  // namespace fw
