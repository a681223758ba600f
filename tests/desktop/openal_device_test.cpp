// The OpenAL back end, on OpenAL Soft's null output so that it runs without sound hardware.
// Built only where the build links OpenAL (FW_WITH_OPENAL); skipped where no device opens.
#ifdef FW_WITH_OPENAL
#include "platform/desktop/openal_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/core/log.h"
#include "platform/core/math.h"

namespace fw {
namespace {

// The samples hold one steady value, and their count is the length times the clip's default rate:
// 1.0 second at 44100 gives 44100 samples.
std::shared_ptr<const AudioClip> Clip(std::string name, double seconds) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->samples.assign(static_cast<size_t>(seconds * clip->sampleRate), 0.25f);
  return clip;
}

float SourceFloat(ALuint s, ALenum what) {
  // The -1 stays if the query writes nothing, and no test expects that value, so a bad source
  // shows up as a failed comparison.
  ALfloat v = -1;
  alGetSourcef(s, what, &v);
  return v;
}
ALint SourceInt(ALuint s, ALenum what) {
  ALint v = -1;
  alGetSourcei(s, what, &v);
  return v;
}
glm::vec3 SourcePosition(ALuint s) {
  glm::vec3 p{0.0f};
  alGetSource3f(s, AL_POSITION, &p.x, &p.y, &p.z);
  return p;
}

class OpenAlDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    // Read once, when OpenAL first opens a device in this process.
    setenv("ALSOFT_DRIVERS", "null", 1);
    auto opened = OpenAlAudioDevice::Open(&log_);
    // Skipping here keeps the test body from running with a null device_. The message takes the
    // first captured line, so it relies on a failed open having logged one.
    if (!opened) GTEST_SKIP() << "no OpenAL device here: " << capture_.lines().front();
    // Ownership moves from the returned pointer to device_, cast to the concrete type so that the
    // tests can ask for sources and counts.
    device_.reset(static_cast<OpenAlAudioDevice*>(opened.release()));
  }

  SoundSourceState Playing(std::shared_ptr<const AudioClip> clip) const {
    SoundSourceState s;
    s.clip = std::move(clip);
    s.Play();
    return s;
  }

  // Members are destroyed in reverse order, so the device goes before the capture and the log
  // whose address it was given.
  Log log_;
  LogCapture capture_{log_};
  std::unique_ptr<OpenAlAudioDevice> device_;
  std::shared_ptr<const AudioClip> boom_ = Clip("boom", 1.0);
};

TEST_F(OpenAlDeviceTest, PlaysVoicesWithTheStatesSettingsFromOneBufferPerClip) {
  SoundSourceState s = Playing(boom_);
  s.volume = 1.5f;
  s.pitch = 1.25f;
  s.loop = true;
  const VoiceId a = device_->Play(s);
  // The second voice shares the clip, so it adds a source but no buffer.
  const VoiceId b = device_->Play(Playing(boom_));
  ASSERT_NE(a, kNoVoice);
  ASSERT_NE(b, kNoVoice);
  EXPECT_NE(a, b);
  EXPECT_EQ(device_->bufferCount(), 1u);
  const ALuint src = device_->SourceOf(a);
  EXPECT_FLOAT_EQ(SourceFloat(src, AL_GAIN), 1.5f) << "volume above one amplifies";
  EXPECT_FLOAT_EQ(SourceFloat(src, AL_PITCH), 1.25f);
  EXPECT_EQ(SourceInt(src, AL_LOOPING), AL_TRUE);
  EXPECT_EQ(SourceInt(src, AL_SOURCE_RELATIVE), AL_TRUE) << "blend 0 plays at the listener";
  EXPECT_EQ(SourceInt(src, AL_SOURCE_STATE), AL_PLAYING);
  ALint bytes = 0;
  // One second is 44100 frames of two bytes, 88200 in all, which shows that the float samples were
  // converted on upload.
  alGetBufferi(static_cast<ALuint>(SourceInt(src, AL_BUFFER)), AL_SIZE, &bytes);
  EXPECT_EQ(bytes, 44100 * 2) << "mono 16-bit";

  s.volume = 0.5f;
  s.loop = false;
  device_->Update(a, s);
  device_->Tick(1 / 60.0f);
  EXPECT_FLOAT_EQ(SourceFloat(src, AL_GAIN), 0.5f);
  EXPECT_EQ(SourceInt(src, AL_LOOPING), AL_FALSE);

  device_->Stop(a);
  // The second stop of the same voice must do nothing; the count of one below is the other voice,
  // still playing.
  device_->Stop(a);
  device_->Update(a, s);  // a stopped voice is ignored
  EXPECT_EQ(device_->SourceOf(a), 0u);
  EXPECT_EQ(device_->voiceCount(), 1u);
  // The other voice keeps its own source, so the one just given back is the idle one to pick up.
  EXPECT_EQ(device_->SourceOf(device_->Play(Playing(boom_))), src) << "sources are reused";
  EXPECT_TRUE(capture_.lines().empty());
}

TEST_F(OpenAlDeviceTest, ZeroPitchHoldsTheSoundAndAPositivePitchResumesIt) {
  SoundSourceState s = Playing(boom_);
  s.pitch = 0.0f;
  const VoiceId v = device_->Play(s);
  const ALuint src = device_->SourceOf(v);
  EXPECT_EQ(SourceInt(src, AL_SOURCE_STATE), AL_PAUSED);
  // A tick frees voices whose sound has ended, and a paused source must not be taken for one of
  // those.
  device_->Tick(1 / 60.0f);
  EXPECT_EQ(device_->voiceCount(), 1u) << "held, not ended";
  s.pitch = 0.75f;
  device_->Update(v, s);
  EXPECT_EQ(SourceInt(src, AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_FLOAT_EQ(SourceFloat(src, AL_PITCH), 0.75f);
}

// Our scene is left-handed with +z forward; OpenAL sees the mirror image in z.
TEST_F(OpenAlDeviceTest, GainAndDirectionFollowTheListenerWithZFlipped) {
  const glm::quat yaw = Euler(Vec3(0, 90, 0));
  device_->SetListener(Vec3(1, 2, 3), yaw);
  // The orientation is two vectors, forward in elements 0 to 2 and up in 3 to 5, so element 4 is
  // the y of up.
  ALfloat lp[3], orient[6];
  alGetListenerfv(AL_POSITION, lp);
  alGetListenerfv(AL_ORIENTATION, orient);
  EXPECT_EQ(glm::vec3(lp[0], lp[1], lp[2]), glm::vec3(1, 2, -3));
  const Vec3 fwd = yaw * kForward;
  EXPECT_NEAR(orient[0], fwd.x, 1e-6);
  EXPECT_NEAR(orient[2], -fwd.z, 1e-6);
  EXPECT_NEAR(orient[4], 1.0f, 1e-6);

  device_->SetListener(Vec3(0.0f), glm::identity<glm::quat>());
  SoundSourceState s = Playing(boom_);
  s.position = Vec3(10, 0, 0);
  s.maxDistance = 1000;
  struct Case {
    float blend;
    float gain;
    glm::vec3 alPosition;
  };
  // Half blend turns the direction halfway from straight ahead to the sound on the right, keeping
  // the distance of 10: about 7.07 on each axis, with z negated for OpenAL. The gain goes from 1
  // to 0.1 as a power of the blend, so half gives the square root of 0.1, about 0.316.
  const float h = std::sqrt(0.5f) * 10;
  for (const Case& c : {Case{1.0f, 0.1f, {10, 0, 0}}, Case{0.5f, std::sqrt(0.1f), {h, 0, -h}}}) {
    SCOPED_TRACE(c.blend);
    s.spatialBlend = c.blend;
    const ALuint src = device_->SourceOf(device_->Play(s));
    EXPECT_EQ(SourceInt(src, AL_SOURCE_RELATIVE), AL_FALSE);
    EXPECT_NEAR(SourceFloat(src, AL_GAIN), c.gain, 1e-6);
    const glm::vec3 p = SourcePosition(src);
    EXPECT_NEAR(glm::distance(p, c.alPosition), 0.0f, 1e-4) << p.x << " " << p.y << " " << p.z;
  }

  // The listener walks up to the sources: the next tick raises their gain.
  device_->SetListener(Vec3(9, 0, 0), glm::identity<glm::quat>());
  device_->Tick(1 / 60.0f);
  // Voice 1 is the first this fresh device handed out, the fully spatial one at x = 10. With the
  // listener at x = 9 the distance is 1, where the gain reaches 1.
  EXPECT_NEAR(SourceFloat(device_->SourceOf(1), AL_GAIN), 1.0f, 1e-6);
}

TEST_F(OpenAlDeviceTest, EndedAndUnloadedVoicesAreFreed) {
  const auto blip = Clip("blip", 0.05);
  const VoiceId a = device_->Play(Playing(blip));
  SoundSourceState looping = Playing(boom_);
  looping.loop = true;
  // The looping voice is the control: it must outlast the wait that ends the short one.
  const VoiceId b = device_->Play(looping);
  // The null output runs in real time: wait (at most a few seconds) for the blip to end.
  for (int i = 0; i < 1000 && device_->SourceOf(a) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    device_->Tick(0.005f);
  }
  EXPECT_EQ(device_->SourceOf(a), 0u);
  EXPECT_NE(device_->SourceOf(b), 0u);

  // Unloading a clip also ends the voices still playing it. The buffer left over belongs to the
  // short clip, which stays loaded after its voice has ended.
  device_->Unload(boom_);
  EXPECT_EQ(device_->voiceCount(), 0u);
  EXPECT_EQ(device_->bufferCount(), 1u);
  EXPECT_TRUE(capture_.lines().empty());
}

TEST_F(OpenAlDeviceTest, ABatchStartsItsVoicesWhenTheOutermostEnds) {
  // An ended voice leaves its source stopped, and the batch's first voice reuses it.
  device_->Stop(device_->Play(Playing(boom_)));
  device_->BeginBatch();
  device_->BeginBatch();
  const VoiceId a = device_->Play(Playing(boom_));
  SoundSourceState still = Playing(boom_);
  still.pitch = 0.0f;
  const VoiceId held = device_->Play(still);
  const VoiceId gone = device_->Play(Playing(boom_));
  // Taken before the stop, because a stopped voice no longer maps to a source.
  const ALuint goneSource = device_->SourceOf(gone);
  device_->Stop(gone);
  // Inside a batch the sources are not playing yet, which looks the same as ended. The tick must
  // keep both remaining voices, the normal one and the held one.
  device_->Tick(1 / 60.0f);
  EXPECT_EQ(device_->voiceCount(), 2u) << "a voice yet to start has not ended";
  device_->EndBatch();
  EXPECT_NE(SourceInt(device_->SourceOf(a), AL_SOURCE_STATE), AL_PLAYING) << "inner end";

  // Only this end brings the nesting back to zero and starts what was queued, leaving out the
  // voice with zero pitch and the one stopped meanwhile.
  device_->EndBatch();
  EXPECT_EQ(SourceInt(device_->SourceOf(a), AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_EQ(SourceInt(device_->SourceOf(held), AL_SOURCE_STATE), AL_PAUSED) << "zero pitch";
  EXPECT_NE(SourceInt(goneSource, AL_SOURCE_STATE), AL_PLAYING) << "stopped before it started";

  // If the extra end pushed the nesting depth off zero, later plays could be deferred wrongly; the
  // next voice checks that it starts immediately.
  device_->EndBatch();  // unmatched: ignored
  const VoiceId later = device_->Play(Playing(boom_));
  EXPECT_EQ(SourceInt(device_->SourceOf(later), AL_SOURCE_STATE), AL_PLAYING)
      << "outside a batch a voice starts at once";
  device_->Tick(1 / 60.0f);
  // The three are the first voice, the held one and the later one.
  EXPECT_EQ(device_->voiceCount(), 3u);
  EXPECT_TRUE(capture_.lines().empty());
}

TEST_F(OpenAlDeviceTest, BadClipsLogAndPlayNothing) {
  auto empty = std::make_shared<AudioClip>();
  empty->name = "empty";
  // A copy of a valid clip with only the channel count changed, so that count alone is the reason
  // for refusal.
  auto surround = std::make_shared<AudioClip>(*Clip("surround", 0.1));
  surround->channels = 6;
  EXPECT_EQ(device_->Play(SoundSourceState{}), kNoVoice);
  EXPECT_EQ(device_->Play(Playing(empty)), kNoVoice);
  EXPECT_EQ(device_->Play(Playing(surround)), kNoVoice);
  EXPECT_EQ(device_->bufferCount(), 0u);
  // The whole list is compared, so the clip without samples must be refused silently: three
  // refusals, two lines.
  EXPECT_EQ(capture_.lines(), (std::vector<std::string>{
                                  "audio: play without a clip",
                                  "audio: surround: 6 channels; only mono and stereo clips play"}));
}

TEST(OpenAlOpenTest, NoDeviceGivesNullAndOneLogLine) {
  // OpenAL reads its driver list once per process, so this runs in a fresh child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the test binary again instead of only forking, so the child does not
  // inherit a driver list already read. The child exits with 0 only if opening gave null and
  // exactly one line was logged; the stderr sink is what lets the parent match the text of that
  // line.
  EXPECT_EXIT(
      {
        setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
        Log log;
        LogCapture capture(log);
        log.AddSink(Log::StderrSink());
        const bool opened = OpenAlAudioDevice::Open(&log) != nullptr;
        std::exit(!opened && capture.lines().size() == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "audio: no sound output could be opened");
}

}  // namespace
}  // namespace fw
#endif
