/*
 * Drives the desktop host directly: calls go in by method name, time passes through Tick, and the
 * effects are read from the caught messages, the overlay and the log. A call returns an error or
 * nothing, so EXPECT_FALSE means it was accepted. Videos report only once their countdown ends,
 * queries reply at once to the object and method they were given, and notices merely show for a
 * while. Make must come before any use of the host; it builds a new one but keeps the messages
 * already caught, so loops that expect messages clear them after each round.
 */
#include "app/desktop_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/args.h"
#include "app/session.h"
#include "platform/core/settings.h"
#include "tests/support/world_fixture.h"

namespace fw {
namespace {

using Messages = std::vector<std::string>;  // "object method value"

// The host on its own, its messages caught before they reach the world.
class DesktopHostTest : public test::WorldTest {
 protected:
  void Make(DesktopHostOptions options = {}) {
    desktop = std::make_unique<DesktopHost>(*world, std::move(options));
    desktop->SetMessageSink(
        [this](HostMessage m) { sent.push_back(m.object + " " + m.method + " " + m.value); });
  }
  std::string OverlayText() const {
    const std::string* o = desktop->Overlay();
    return o ? *o : "(none)";
  }

  std::unique_ptr<DesktopHost> desktop;
  Messages sent;
};

// The message carries an empty value, so the joined text ends in a space.
const Messages kVideoDone{"ADManager Video_CallBack "};

TEST_F(DesktopHostTest, RewardedVideoCountsDownThenReportsCompletionOnce) {
  for (const char* video : {"UnlockItemVideo", "StartGameButtonVideo"}) {
    SCOPED_TRACE(video);
    Make();
    EXPECT_FALSE(desktop->Call(video));
    EXPECT_TRUE(log->Contains(std::string("desktop host: ") + video));
    EXPECT_EQ(OverlayText(), "广告 正在播放 3 秒");
    desktop->Tick(1.0f);
    EXPECT_EQ(OverlayText(), "广告 正在播放 2 秒");
    // About 0.1 s of the 3 s is left and the overlay still says 1, as the remainder is rounded up
    // to whole seconds.
    desktop->Tick(1.9f);
    EXPECT_EQ(OverlayText(), "广告 正在播放 1 秒");
    EXPECT_TRUE(sent.empty());
    desktop->Tick(0.2f);
    EXPECT_EQ(sent, kVideoDone);
    EXPECT_EQ(OverlayText(), "(none)");
    // Runs well past the end to show that a finished video does not report again.
    desktop->Tick(5.0f);
    EXPECT_EQ(sent.size(), 1u);
    sent.clear();
  }
}

TEST_F(DesktopHostTest, SecondVideoRestartsTheCountdownAndReportsOnce) {
  DesktopHostOptions o;
  o.videoSeconds = 2.0f;
  Make(o);
  ASSERT_FALSE(desktop->Call("UnlockItemVideo"));
  desktop->Tick(1.5f);
  ASSERT_FALSE(desktop->Call("StartGameButtonVideo"));
  // 3.0 s have passed since the first call, more than one 2 s video, yet nothing is sent: the
  // second call set the countdown back to 2 s, of which 0.5 s remains. The 0.6 s tick below
  // finishes it.
  desktop->Tick(1.5f);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(desktop->videoPlaying());
  desktop->Tick(0.6f);
  EXPECT_EQ(sent, kVideoDone);
}

TEST_F(DesktopHostTest, AdsAndPagesShowABriefNoticeWithoutCallback) {
  for (const char* method : {"SelectItemAD", "AutoAd30", "MoreGame", "Policy"}) {
    SCOPED_TRACE(method);
    Make();
    EXPECT_FALSE(desktop->Call(method));
    EXPECT_TRUE(log->Contains(std::string("desktop host: ") + method));
    EXPECT_NE(desktop->Overlay(), nullptr);
    desktop->Tick(1.4f);
    EXPECT_NE(desktop->Overlay(), nullptr);
    // Brings the total to 1.6 s, so the notice must end between 1.4 and 1.6 s.
    desktop->Tick(0.2f);
    EXPECT_EQ(desktop->Overlay(), nullptr);
    // Longer than the default 3 s video, so a countdown started by mistake would have reported by
    // now.
    desktop->Tick(10.0f);
    EXPECT_TRUE(sent.empty());
  }
}

TEST_F(DesktopHostTest, PlayingVideoShowsOverANoticeAndStillCompletes) {
  Make();
  ASSERT_FALSE(desktop->Call("UnlockItemVideo"));
  ASSERT_FALSE(desktop->Call("AutoAd30"));
  EXPECT_EQ(OverlayText(), "广告 正在播放 3 秒");
  desktop->Tick(3.1f);
  EXPECT_EQ(sent, kVideoDone);
  // The notice ran out behind the video, so it does not reappear when the video ends.
  EXPECT_EQ(OverlayText(), "(none)");
}

struct QueryCase {
  std::vector<std::string> args;  // command line
  const char* method;
  const char* answer;
};

TEST_F(DesktopHostTest, QueriesAreAnsweredAtOnceFromTheCommandLine) {
  // An answer of -1 means hidden. Hiding the email wins even over a given address, and the rows
  // pairing a hide option with another query check that it leaves that answer alone.
  const QueryCase cases[] = {
      {{}, "SetEmail", "service"},
      {{}, "SetMoreGame", "1"},
      {{}, "SetPolicy", "1"},
      {{"--host-email", "kefu"}, "SetEmail", "kefu"},
      {{"--host-email", "kefu", "--host-hide-email"}, "SetEmail", "-1"},
      {{"--host-hide-more-games"}, "SetMoreGame", "-1"},
      {{"--host-hide-more-games"}, "SetPolicy", "1"},
      {{"--host-hide-policy"}, "SetPolicy", "-1"},
      {{"--host-hide-policy"}, "SetEmail", "service"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.method);
    const RunnerArgsResult args = ParseRunnerArgs(c.args);
    ASSERT_TRUE(args.ok()) << args.error;
    Make(DesktopHostOptionsFrom(args.options));
    // The reply goes to the first two arguments; the third does not appear in it.
    EXPECT_FALSE(desktop->Call(c.method, "Receiver", "replyMethod", "test"));
    EXPECT_EQ(sent, Messages{std::string("Receiver replyMethod ") + c.answer});
    EXPECT_EQ(desktop->Overlay(), nullptr);
    sent.clear();
  }
}

TEST_F(DesktopHostTest, WrongMethodsAndArgumentListsFailWithoutEffect) {
  Make();
  EXPECT_TRUE(desktop->Call("ShowBanner"));
  EXPECT_TRUE(desktop->Call("ShowBanner", "a", "b", "c"));
  // A known name is not enough: the argument list must fit too. A query needs its three arguments,
  // while videos and CleanPackageData refuse them.
  EXPECT_TRUE(desktop->Call("SetEmail"));
  EXPECT_TRUE(desktop->Call("UnlockItemVideo", "a", "b", "c"));
  EXPECT_TRUE(desktop->Call("CleanPackageData", "a", "b", "c"));
  const auto error = desktop->Call("ShowBanner");
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("ShowBanner"), std::string::npos);
  // Outlasts a default video, so a rejected UnlockItemVideo that had started a countdown anyway
  // would show up in the messages.
  desktop->Tick(5.0f);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(desktop->Overlay(), nullptr);
  EXPECT_FALSE(desktop->videoPlaying());
  EXPECT_TRUE(log->Contains("desktop host: ShowBanner is not a host method"));
}

TEST_F(DesktopHostTest, CleanPackageDataEmptiesTheStoreOnDiskAndRestarts) {
  Make();
  world->settings().SetInt("k", 1);
  EXPECT_FALSE(desktop->Call("CleanPackageData"));  // no restart handler yet: still clears
  EXPECT_EQ(world->settings().Count(), 0u);

  int restarts = 0;
  desktop->SetRestartHandler([&] { ++restarts; });
  world->settings().SetInt("unlocked_peony", 1);
  world->settings().SetInt("volume", 7);
  // Puts both values on disk first; otherwise the reopened store could be empty just because
  // nothing had been written.
  ASSERT_TRUE(world->settings().Flush());
  EXPECT_FALSE(desktop->Call("CleanPackageData"));
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(world->settings().Count(), 0u);
  // A second store on the same path reads the file itself, showing that the clearing reached the
  // disk and not just the memory of the first.
  Settings reopened(world->settings().path());
  EXPECT_EQ(reopened.Count(), 0u);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(log->Contains("desktop host: CleanPackageData"));
}

}  // namespace
}  // namespace fw
