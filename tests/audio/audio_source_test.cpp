// Sound in the scene: sources, the listener and the system, heard through a recording device.
#include "platform/audio/audio_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/audio/synth.h"
#include "platform/core/registry.h"
#include "platform/core/scene_loader.h"
#include "platform/render/render.h"
#include "tests/support/world_fixture.h"

namespace fw::test {
namespace {

using Lines = std::vector<std::string>;

// 0.25 s: 16 frames at dt 1/64.
std::shared_ptr<const AudioClip> ConstantClip(std::string name, float value = 0.5f,
                                              double seconds = 0.25) {
  // The rate is left at the clip's default of 44100, so 0.25 s makes 11025 samples.
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->samples.assign(static_cast<size_t>(std::lround(seconds * clip->sampleRate)), value);
  return clip;
}

// The 0.0 makes accumulate add in double; an integer 0 would cut every partial sum to a whole
// number.
double Sum(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// Runs audio sources in a world whose sound goes to a recording device. Tests change a source,
// step the world with Frames, then read the device's event lines or its recording.
class AudioSourceTest : public WorldTest {
 protected:
  static void SetUpTestSuite() {
    RegisterAudioComponents();
    // Needed for the Camera that the listener tests add.
    RegisterRenderComponents();
  }
  AudioSourceTest() {
    // The raw pointer is taken before the move, which leaves dev empty; the audio system owns the
    // device from then on.
    auto dev = std::make_unique<RecordingAudioDevice>(44100, &world->log());
    device = dev.get();
    system = &InstallAudio(*world, std::move(dev));
    // Sources are not live before the scene starts, so it starts here and a test's Play works at
    // once.
    world->StartScene();
  }

  AudioSource* MakeSource(const std::string& name, Vec3 at = Vec3(0.0f)) {
    GameObject* o = world->CreateObject(name);
    o->transform().SetPosition(at);
    auto* s = o->AddComponent<AudioSource>();
    s->clip = tone;
    return s;
  }
  size_t CountLines(const std::string& prefix) const {
    const Lines lines = device->EventLines();
    // Searching backwards from position 0 can match only at the start of a line, so this is a
    // prefix test. It counts the lines since the last ClearEvents.
    return static_cast<size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  std::shared_ptr<const AudioClip> tone = ConstantClip("tone");
  RecordingAudioDevice* device = nullptr;
  AudioSystem* system = nullptr;
};

TEST_F(AudioSourceTest, PlayAndLaterChangesReachTheDeviceOncePerFrame) {
  AudioSource* s = MakeSource("Fuse");
  s->volume = 0.5f;
  s->pitch = 1.25f;
  s->minDistance = 2.0f;
  s->maxDistance = 100.0f;
  s->spatialBlend = 0.5f;
  s->loop = true;
  s->Play();
  EXPECT_TRUE(s->isPlaying());
  EXPECT_TRUE(device->EventLines().empty()) << "the voice starts in LateFrame";
  Frames(1);
  EXPECT_EQ(
      device->EventLines(),
      (Lines{"upload tone", "play #1 tone vol=0.5 pitch=1.25 min=2 max=100 blend=0.5 loop=1"}));

  device->ClearEvents();
  Frames(1);
  EXPECT_TRUE(device->EventLines().empty()) << "nothing changed, nothing sent";

  // All three changes fall between two frames and reach the device as a single update line.
  s->volume = 0.25f;
  s->pitch = 2.0f;
  s->gameObject()->transform().SetPosition(Vec3(3, 0, 0));
  Frames(1);
  EXPECT_EQ(
      device->EventLines(),
      (Lines{"update #1 volume 0.5 -> 0.25, pitch 1.25 -> 2, position (0, 0, 0) -> (3, 0, 0)"}));
  // Two frames ran at pitch 1.25 and one at 2: (2.5 + 2) / 64 s. A new pitch counts from the next
  // frame on and does not rescale the time already played.
  EXPECT_DOUBLE_EQ(s->time(), 1.25 / 64 * 2 + 2.0 / 64);
}

TEST_F(AudioSourceTest, ClipEndsAfterItsLengthUnlessLooping) {
  struct Case {
    bool loop;
    float pitch;
    int lastPlayingFrame;  // -1: still playing after 40 frames
  };
  // The 0.25 s clip spans 16 frames at pitch 1 and 8 at pitch 2, so the last frames that leave it
  // playing are 15 and 7.
  const Case cases[] = {{false, 1.0f, 15}, {false, 2.0f, 7}, {true, 1.0f, -1}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("loop " + std::to_string(c.loop) + " pitch " + std::to_string(c.pitch));
    // The counts and the sum below must cover this case alone, since all cases share one device.
    device->ClearEvents();
    device->ClearRecording();
    AudioSource* s = MakeSource("Bang");
    s->loop = c.loop;
    s->pitch = c.pitch;
    s->Play();
    const int frames = c.lastPlayingFrame < 0 ? 40 : c.lastPlayingFrame;
    Frames(frames);
    EXPECT_TRUE(s->isPlaying());
    // For the looping case 40 frames are 0.625 s, which wraps to 0.125 s; the other two stay below
    // one clip length.
    EXPECT_DOUBLE_EQ(s->time(), std::fmod(frames * c.pitch / 64.0, 0.25));
    if (c.lastPlayingFrame < 0) {
      EXPECT_EQ(CountLines("end"), 0u);
      EXPECT_EQ(CountLines("stop"), 0u);
    } else {
      Frames(1);
      EXPECT_FALSE(s->isPlaying());
      EXPECT_EQ(s->time(), 0.0);
      // The device plays the clip out to its last sample (at pitch 2 that falls a fraction of a
      // sample into the next frame): no stop cuts the tail off.
      Frames(1);
      const Lines lines = device->EventLines();
      // Each case starts one voice and ids go on counting across cases, hence i + 1.
      EXPECT_EQ(lines.back(), "end #" + std::to_string(i + 1));
      EXPECT_EQ(CountLines("stop"), 0u);
      // The clip's 11025 samples of 0.5 sum to 5512.5 at pitch 1 and to half that at pitch 2. The
      // tolerance of 1 allows for about two samples, so a tail cut short by a frame would show.
      EXPECT_NEAR(Sum(device->recording()), 0.5 * 11025 / c.pitch, 1.0);
      Frames(3);
      EXPECT_EQ(device->EventLines().size(), lines.size()) << "an ended source sends nothing";
    }
    // Removed so that its voice cannot sound in the next case's recording.
    world->Destroy(s->gameObject());
    Frames(1);
  }
}

TEST_F(AudioSourceTest, DeactivatingStopsAtOnceAndReactivatingDoesNotResume) {
  AudioSource* s = MakeSource("Spinner");
  s->loop = true;
  s->Play();
  s->PlayOneShot(tone);
  Frames(2);
  device->ClearEvents();
  s->gameObject()->SetActive(false);
  // Checked without running a frame in between: deactivating stops the loop and the one-shot right
  // away instead of waiting for LateFrame.
  EXPECT_EQ(device->EventLines(), (Lines{"stop #1", "stop #2"}));
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->oneShotCount(), 0u);
  EXPECT_EQ(system->sourceCount(), 0u);

  // Playing while inactive is refused and not remembered: the two frames after reactivation add no
  // lines. The refusal uses up no voice id either, since the next accepted Play gets #3.
  s->Play();
  EXPECT_TRUE(log->Contains("audio: Spinner: Play on an inactive AudioSource is ignored"));
  s->gameObject()->SetActive(true);
  Frames(2);
  EXPECT_EQ(device->EventLines(), (Lines{"stop #1", "stop #2"}));
  s->Play();
  Frames(1);
  EXPECT_EQ(device->EventLines().back(), "play #3 tone vol=1 pitch=1 min=1 max=500 blend=0 loop=1");
}

TEST_F(AudioSourceTest, DestroyingStopsItsVoicesAndTheSystemForgetsIt) {
  AudioSource* s = MakeSource("Rocket");
  s->loop = true;
  s->Play();
  s->PlayOneShot(tone, 0.5f);
  // The rocket's loop and one-shot are voices 1 and 2, which leaves 3 for the witness.
  MakeSource("Witness")->Play();
  Frames(1);
  device->ClearEvents();
  world->Destroy(s->gameObject());
  Frames(1);
  EXPECT_EQ(device->EventLines(), (Lines{"stop #1", "stop #2"}));
  EXPECT_EQ(system->sourceCount(), 1u);
  // The witness keeps playing; nothing reaches the destroyed source (asan watches the memory).
  device->ClearEvents();
  // Together with the two frames before, this takes the witness past its 16-frame clip, so its end
  // is the one event left.
  Frames(20);
  EXPECT_EQ(device->EventLines(), (Lines{"end #3"}));
}

TEST_F(AudioSourceTest, PlayOnAwakePlaysEachTimeTheObjectBecomesActive) {
  GameObject* tpl = world->CreateTemplate("Crackler");
  auto* t = tpl->AddComponent<AudioSource>();
  t->clip = tone;
  t->playOnAwake = true;
  t->volume = 0.75f;
  Frames(1);
  EXPECT_TRUE(device->EventLines().empty()) << "a template never plays";

  GameObject* live = world->Instantiate(*tpl);
  GameObject* hidden = world->Instantiate(*tpl);
  hidden->SetActive(false);
  hidden->SetActive(true);  // activated twice before LateFrame: one voice only
  Frames(1);
  // Both clones take volume 0.75 from the template, and the clip they share is uploaded once.
  EXPECT_EQ(device->EventLines(),
            (Lines{"upload tone", "play #1 tone vol=0.75 pitch=1 min=1 max=500 blend=0 loop=0",
                   "play #2 tone vol=0.75 pitch=1 min=1 max=500 blend=0 loop=0"}));
  // After one frame the clip is far from over, yet becoming active again starts a new voice, #3,
  // and not a continuation of #1.
  live->SetActive(false);
  live->SetActive(true);
  Frames(1);
  EXPECT_EQ(device->EventLines().back(),
            "play #3 tone vol=0.75 pitch=1 min=1 max=500 blend=0 loop=0");
}

TEST_F(AudioSourceTest, SceneStartPlaysPlayOnAwakeSourcesOfTheLoadedScene) {
  // A second world, because the fixture has already started the scene of its own.
  auto other = std::make_unique<World>();
  auto dev = std::make_unique<RecordingAudioDevice>();
  RecordingAudioDevice* rec = dev.get();
  InstallAudio(*other, std::move(dev));
  auto* s = other->CreateObject("Pad")->AddComponent<AudioSource>();
  s->clip = tone;
  s->playOnAwake = true;
  EXPECT_FALSE(s->isPlaying()) << "not live before the scene starts";
  // The first step starts the scene by itself, with no call to StartScene, and the voice reaches
  // the device within that same step.
  other->Step(dt);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(rec->EventLines().back(), "play #1 tone vol=1 pitch=1 min=1 max=500 blend=0 loop=0");
}

// What the listener hears of a source at the origin playing a constant 0.5: the mean of the mix,
// once the sound has had time to arrive.
class AudioListenerTest : public AudioSourceTest {
 protected:
  double Heard(float blend) {
    AudioSource* s = MakeSource("Burst");
    s->spatialBlend = blend;
    // Looping keeps the 16-frame tone sounding however long the wait for its arrival is.
    s->loop = true;
    s->Play();
    // The listener pose must be brought up to date before the distance is read from it.
    Frames(1);
    const float travel = SoundDelay(glm::length(system->listenerPose().position), blend);
    // Rounded up to whole frames, plus one to spare: at 2 m and blend 1 the sound needs 0.37 of a
    // frame, so two frames pass. Without the wait, the silence before the arrival would pull the
    // mean down.
    Frames(static_cast<int>(std::ceil(travel / dt)) + 1);
    device->ClearRecording();
    Frames(4);
    const auto& r = device->recording();
    const double mean = Sum(r) / static_cast<double>(r.size());
    // Otherwise this loop would still be sounding when Heard is called again.
    world->Destroy(s->gameObject());
    Frames(1);
    return mean;
  }
};

TEST_F(AudioListenerTest, FarCameraMakesPositionalSoundQuieterThanFlatSound) {
  GameObject* cam = world->CreateObject("Camera");
  cam->AddComponent<Camera>();
  cam->transform().SetPosition(Vec3(0, 0, -1000));
  EXPECT_NEAR(Heard(0.0f), 0.5, 1e-4);
  // With the default distances of 1 and 500, the camera 1000 m away counts as 500 m: 0.5 / 500 =
  // 0.001. Half the blend takes the square root of the gain instead, giving about 0.022.
  EXPECT_NEAR(Heard(1.0f), 0.5 / 500, 1e-5) << "held at maxDistance";
  EXPECT_NEAR(Heard(0.5f), 0.5 * std::sqrt(1.0 / 500), 1e-4) << "half the fall-off in decibels";
  EXPECT_EQ(system->listenerPose().position, Vec3(0, 0, -1000));
  EXPECT_EQ(CountLines("listener (0, 0, -1000)"), 1u) << "sent when it moves, not each frame";
}

TEST_F(AudioListenerTest, AnAudioListenerHearsBeforeTheCameraAndTheOriginWithNeither) {
  GameObject* cam = world->CreateObject("Camera");
  cam->AddComponent<Camera>();
  cam->transform().SetPosition(Vec3(0, 0, -1000));
  GameObject* ears = world->CreateObject("Ears");
  ears->transform().SetPosition(Vec3(2, 0, 0));
  // Turning the ears does not change the level; it gives the listener a rotation that can be told
  // from the camera's.
  ears->transform().SetEulerAngles(Vec3(0, 90, 0));
  ears->AddComponent<AudioListener>();
  // At 2 m with a minimum distance of 1 the gain is 1/2, so 0.5 is heard as 0.25. The camera is
  // still active and would have given 0.001.
  EXPECT_NEAR(Heard(1.0f), 0.25, 1e-4);
  EXPECT_EQ(system->listenerPose().rotation, ears->transform().rotation());

  ears->SetActive(false);
  EXPECT_NEAR(Heard(1.0f), 0.5 / 500, 1e-5) << "back to the camera";
  cam->SetActive(false);
  // The source sits at the origin too, so the distance is 0, below the minimum, and the gain is
  // full.
  EXPECT_NEAR(Heard(1.0f), 0.5, 1e-4) << "nobody: the origin";
  EXPECT_EQ(system->listenerPose().position, Vec3(0.0f));
}

// Sound takes time to travel and the air dulls it: a positional bang 343 m away reaches the
// listener a second late, while a flat one (the same distance, blend 0) is heard at once.
TEST_F(AudioSourceTest, PositionalSoundArrivesLateByItsDistanceAndFlatSoundAtOnce) {
  // Returns the time in seconds of the first sample above 0.01. With no camera or listener the
  // ears are at the origin, so the source is exactly one second of travel away.
  const auto firstHeard = [&](float blend) {
    device->ClearRecording();
    AudioSource* s = MakeSource("Bang", Vec3(0, 0, kSpeedOfSound));
    s->spatialBlend = blend;
    s->minDistance = 1000.0f;  // the same level either way: only the arrival differs
    s->clip = ConstantClip("bang", 0.5f, 0.5);
    s->Play();
    // 100 frames are 1.56 s, enough for one second of travel and the half-second clip. If nothing
    // were heard, the result would be that 1.56, which fits neither check.
    Frames(100);
    const auto& r = device->recording();
    const auto it = std::find_if(r.begin(), r.end(), [](float x) { return x > 0.01f; });
    world->Destroy(s->gameObject());
    Frames(1);
    return static_cast<double>(it - r.begin()) / device->sampleRate();
  };
  EXPECT_NEAR(firstHeard(0.0f), 0.0, 1e-9);
  // Arrival may be off by one sample, because a delay can only begin on a whole one.
  EXPECT_NEAR(firstHeard(1.0f), 1.0, 1.0 / device->sampleRate() + 1e-6);
  EXPECT_NEAR(DistanceCutoffHz(0.0f, 1.0f), kNoCutoffHz, 1e-3);
  EXPECT_EQ(DistanceCutoffHz(300.0f, 0.0f), kNoCutoffHz) << "flat sounds keep their top end";
  // Fifteen times the distance must bring the cutoff down to less than a quarter.
  EXPECT_LT(DistanceCutoffHz(300.0f, 1.0f), DistanceCutoffHz(20.0f, 1.0f) / 4);
}

TEST_F(AudioSourceTest, OneShotsPlayAtTheSourceWithScaledVolumeAndEndByThemselves) {
  AudioSource* s = MakeSource("Mortar", Vec3(1, 2, 3));
  s->volume = 0.5f;
  s->spatialBlend = 1.0f;
  s->loop = true;  // one-shots never loop
  // A one-shot's volume is the source's times its own scale: 0.5 * 0.5 = 0.25 here and 0.5 * 2 = 1
  // for the next.
  s->PlayOneShot(tone, 0.5f);
  s->PlayOneShot(ConstantClip("thump", 0.5f, 0.5), 2.0f);
  EXPECT_FALSE(s->isPlaying());
  Frames(1);
  EXPECT_EQ(device->EventLines(),
            (Lines{"upload tone", "play #1 tone vol=0.25 pitch=1 min=1 max=500 blend=1 loop=0",
                   "upload thump", "play #2 thump vol=1 pitch=1 min=1 max=500 blend=1 loop=0"}));
  device->ClearEvents();
  // One-shots stay tied to their source: moving it and changing its volume updates both voices.
  // The second goes to 1 * 2 = 2, so volume is not capped at 1.
  s->gameObject()->transform().SetPosition(Vec3(0, 0, 0));
  s->volume = 1.0f;
  // 3.7 m away at the start, so heard 11 ms late: each ends a frame after its clip's length.
  Frames(16);
  EXPECT_EQ(device->EventLines(),
            (Lines{"update #1 volume 0.25 -> 0.5, position (1, 2, 3) -> (0, 0, 0)",
                   "update #2 volume 1 -> 2, position (1, 2, 3) -> (0, 0, 0)", "end #1"}));
  EXPECT_EQ(s->oneShotCount(), 1u);
  // The thump is 32 frames long; with these 16 it has had 33, the last one making up for its late
  // arrival.
  Frames(16);
  EXPECT_EQ(s->oneShotCount(), 0u);
  EXPECT_EQ(device->EventLines().back(), "end #2");

  s->PlayOneShot(tone);
  s->Play();
  Frames(1);
  s->Stop();
  EXPECT_EQ(s->oneShotCount(), 0u) << "Stop silences one-shots too";
  // One stop for the loop and one for the one-shot; the earlier one-shots ended by themselves and
  // logged "end".
  EXPECT_EQ(CountLines("stop"), 2u);
}

TEST_F(AudioSourceTest, PlayingWithoutAClipLogsAndPlaysNothing) {
  AudioSource* s = MakeSource("Silent");
  s->clip = nullptr;
  s->Play();
  s->PlayOneShot(nullptr);
  Frames(1);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(device->EventLines().empty());
  // The source refuses a missing clip itself, so the message can name the object.
  EXPECT_TRUE(log->Contains("audio: Silent: Play without a clip"));
  EXPECT_TRUE(log->Contains("audio: Silent: PlayOneShot without a clip"));
}

TEST_F(AudioSourceTest, ClipSharedByManySourcesIsUploadedOnce) {
  std::vector<AudioSource*> sources;
  for (int i = 0; i < 12; ++i) sources.push_back(MakeSource("S" + std::to_string(i)));
  for (AudioSource* s : sources) s->Play();
  Frames(1);
  for (AudioSource* s : sources) {
    s->Play();  // a restart replaces the voice
    s->PlayOneShot(tone);
  }
  Frames(1);
  EXPECT_EQ(CountLines("upload"), 1u);
  // Twelve first plays, twelve restarts and twelve one-shots. Only the restarts cut off a running
  // voice, which gives the twelve stops.
  EXPECT_EQ(CountLines("play"), 36u);
  EXPECT_EQ(CountLines("stop"), 12u);
  EXPECT_EQ(device->uploadedCount(), 1u);
}

TEST_F(AudioSourceTest, NewDeviceTakesOverPlayingSoundsWhereTheyAre) {
  AudioSource* s = MakeSource("Hiss");
  s->loop = true;
  s->Play();
  Frames(4);
  auto dev = std::make_unique<RecordingAudioDevice>();
  RecordingAudioDevice* next = dev.get();
  // Installing again keeps the system and its sources and swaps only the device.
  EXPECT_EQ(&InstallAudio(*world, std::move(dev)), system);
  // The fixture's pointer has to follow, because the sound now goes to the new device.
  device = next;
  Frames(1);
  EXPECT_EQ(next->EventLines(),
            (Lines{"upload tone", "play #1 tone vol=1 pitch=1 min=1 max=500 blend=0 loop=1"}));
  // The new device has to be given the clip and the voice afresh, but the play carries the
  // playhead of the four frames already heard, so the loop goes on from 4/64 s instead of from 0.
  EXPECT_DOUBLE_EQ(next->events().back().state.playhead, 4.0 / 64);
}

TEST(AudioSystemTest, FirstUseInstallsASilentDevice) {
  World world;
  AudioSystem& a = AudioSystem::Of(world);
  EXPECT_EQ(&AudioSystem::Of(world), &a);
  EXPECT_NE(dynamic_cast<NullAudioDevice*>(&a.device()), nullptr);
  // Passing no device leaves a silent one in place, so a world's system has a device to call
  // either way.
  EXPECT_EQ(&InstallAudio(world, nullptr), &a);
  EXPECT_NE(dynamic_cast<NullAudioDevice*>(&a.device()), nullptr);
}

// ---- clips in scene files ---------------------------------------------------------------------

class AudioSceneTest : public AudioSourceTest {
 protected:
  // Registered before any load, so that the scene loader can build the clips listed under a
  // scene's assets.
  AudioSceneTest() { RegisterAudioAssets(world->assets()); }
  // Two objects share the clip "beep": A is positional and plays by itself, B is flat and waits
  // for a call to Play.
  static Json Scene(const Json& clips) {
    return Json{
        {"assets", {{"clips", clips}}},
        {"objects", Json::array({{{"name", "A"},
                                  {"components", Json::array({{{"type", "AudioSource"},
                                                               {"clip", "beep"},
                                                               {"spatialBlend", 1},
                                                               {"playOnAwake", true}}})}},
                                 {{"name", "B"},
                                  {"components",
                                   Json::array({{{"type", "AudioSource"}, {"clip", "beep"}}})}}})}};
  }
  const Json beep = {{"length", 0.25},
                     {"layers", Json::array({{{"source", "sine"}, {"from", 440}}})}};
};

TEST_F(AudioSceneTest, ClipsLoadFromRecipesAndSourcesShareThem) {
  const auto err = LoadSceneJson(*world, Scene({{"beep", beep}}), "night.json");
  ASSERT_FALSE(err) << *err;
  const auto clip = world->assets().Get<AudioClip>("beep");
  ASSERT_TRUE(clip);
  // Exact equality: building the same recipe twice has to give the same samples.
  EXPECT_EQ(clip->samples, ClipFromRecipe("beep", beep).clip->samples);
  auto* b = world->Find("B")->GetComponent<AudioSource>();
  EXPECT_EQ(b->clip, clip);
  b->Play();
  Frames(1);
  EXPECT_EQ(device->EventLines(),
            (Lines{"upload beep", "play #1 beep vol=1 pitch=1 min=1 max=500 blend=1 loop=0",
                   "play #2 beep vol=1 pitch=1 min=1 max=500 blend=0 loop=0"}));
}

TEST_F(AudioSceneTest, BadRecipeFailsTheLoadWithTheRecipeMessage) {
  Json bad = beep;
  bad["layers"][0]["source"] = "kazoo";
  const std::string recipeError = ClipFromRecipe("beep", bad).error;
  // Searching for an empty string succeeds in any text, so without this the last message check
  // below would prove nothing.
  ASSERT_FALSE(recipeError.empty());
  const auto err = LoadSceneJson(*world, Scene({{"beep", bad}}), "night.json");
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("night.json"), std::string::npos) << *err;
  EXPECT_NE(err->find("clips/beep"), std::string::npos) << *err;
  EXPECT_NE(err->find(recipeError), std::string::npos) << *err;
  // A failed load leaves neither objects nor the clip behind.
  EXPECT_TRUE(world->roots().empty());
  EXPECT_FALSE(world->assets().Get<AudioClip>("beep"));
}

}  // namespace
}  // namespace fw::test
