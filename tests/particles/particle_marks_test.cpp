// The step marks each particle that reached its lifetime in a bit, and the removal finds the
// marked ones by scanning words of 64. These check, against a plain model of both, every
// stepped value bit for bit, the removal's order and the survivors' slots: at counts that end
// mid-byte and mid-word, with deaths in the last partial word, with every particle dead, with
// marks left set from an earlier step, for each kernel the CPU runs, for a step cut into
// pieces stepped on several threads, and for removals that list the deaths and that do not.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/core/random.h"
#include "platform/particles/particle_internal.h"
#include "platform/particles/particles.h"

namespace fw {
namespace {

using particles_detail::kStreamCount;
using particles_detail::MarkBytes;
using particles_detail::SlotMove;
using particles_detail::StepParams;
using particles_detail::StepPath;

constexpr float kMarkDt = 0.5f;

// n particles with random motion; each is aged so that the step takes it to 1.5 s, and lives
// (lifetime 2 s), dies past its lifetime (1.25 s) or dies exactly at it (1.5 s).
struct MarkedStreams {
  std::vector<std::vector<float>> data;
  float* s[kStreamCount] = {};

  MarkedStreams(int n, const std::function<bool(int)>& dies) : data(kStreamCount) {
    Random rng(static_cast<uint64_t>(n) + 3);
    for (int k = 0; k < kStreamCount; ++k) {
      data[k].resize(static_cast<size_t>(n));
      s[k] = data[k].data();
      for (float& v : data[k]) v = rng.Range(-20.0f, 20.0f);
    }
    for (int i = 0; i < n; ++i) {
      s[particles_detail::kAge][i] = 1.0f;
      s[particles_detail::kLifetime][i] = !dies(i) ? 2.0f : (i % 2 ? 1.25f : 1.5f);
      s[particles_detail::kSize][i] = static_cast<float>(i);  // names the particle
    }
  }
};

StepParams MarkStep() {
  StepParams p;
  p.dt = kMarkDt;
  p.gravity[0] = 0.5f;
  p.gravity[1] = -9.81f;
  p.gravity[2] = 0.25f;
  p.damp = 0.9f;
  return p;
}

// The step's arithmetic, one particle at a time.
void ModelStep(MarkedStreams& m, int n, const StepParams& p) {
  using namespace particles_detail;
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      const float v = (m.s[kVx + c][i] + p.gravity[c] * p.dt) * p.damp;
      m.s[kVx + c][i] = v;
      m.s[kPx + c][i] = m.s[kPx + c][i] + v * p.dt;
    }
    m.s[kAge][i] = m.s[kAge][i] + p.dt;
  }
}

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(ParticleMarksTest, StepAndRemovalMatchAPlainModelAtEveryCountAndCut) {
  struct Pattern {
    const char* name;
    std::function<bool(int i, int n)> dies;
  };
  const Pattern patterns[] = {
      {"none", [](int, int) { return false; }},
      {"all", [](int, int) { return true; }},
      {"only the last", [](int i, int n) { return i == n - 1; }},
      {"the last three", [](int i, int n) { return i >= n - 3; }},
      {"only the first", [](int i, int) { return i == 0; }},
      {"the first of the last word", [](int i, int n) { return i == (n - 1) / 64 * 64; }},
      {"every third", [](int i, int) { return i % 3 == 0; }},
      {"all but one in the middle", [](int i, int n) { return i != n / 2; }},
      {"a scattered tenth", [](int i, int) { return (i * 2654435761u) % 10 == 0; }},
  };
  struct Cut {
    const char* name;
    StepPath path;
    int piece;  // particles per piece, each on a thread of its own; 0: one piece
  };
  const Cut cuts[] = {
      {"widest kernel", StepPath::kBest, 0},
      {"portable kernel", StepPath::kPortable, 0},
      {"widest kernel in pieces of 64", StepPath::kBest, 64},
      {"widest kernel in pieces of 8", StepPath::kBest, ParticleEmitter::kStepGrain},
      {"portable kernel in pieces of 1024", StepPath::kPortable, 1024},
  };
  const int counts[] = {1, 5, 8, 9, 63, 64, 65, 200, 1023, 1029, 3 * 1024 + 77};
  const StepParams p = MarkStep();
  for (const Cut& cut : cuts) {
    for (const Pattern& pattern : patterns) {
      for (int n : counts) {
        SCOPED_TRACE(testing::Message() << cut.name << ", " << pattern.name << ", " << n);
        const auto dies = [&](int i) { return pattern.dies(i, n); };
        MarkedStreams got(n, dies), want(n, dies);
        // Marks of an earlier, bigger step: all set, past n too.
        std::vector<uint8_t> marks(MarkBytes(n + 200), 0xff);

        int marked = 0;
        if (cut.piece == 0) {
          marked = particles_detail::StepRange(0, n, p, got.s, marks.data(), cut.path);
        } else {
          // Neighbouring pieces go to different threads.
          constexpr int kThreads = 4;
          int counted[kThreads] = {};
          std::vector<std::thread> threads;
          for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
              for (int first = t * cut.piece; first < n; first += kThreads * cut.piece)
                counted[t] += particles_detail::StepRange(first, std::min(cut.piece, n - first), p,
                                                          got.s, marks.data(), cut.path);
            });
          }
          for (std::thread& t : threads) t.join();
          for (int c : counted) marked += c;
        }
        ModelStep(want, n, p);
        for (int k = 0; k < kStreamCount; ++k) {
          for (int i = 0; i < n; ++i)
            ASSERT_EQ(Bits(got.s[k][i]), Bits(want.s[k][i])) << "stream " << k << ", " << i;
        }
        for (int i = 0; i < (n + 7) / 8 * 8; ++i)
          ASSERT_EQ(marks[i / 8] >> (i % 8) & 1, i < n && dies(i) ? 1 : 0) << "mark of " << i;

        // The removal: front to back, each dead slot takes the last particle, skipping dead
        // ones; deaths listed in the order they are met.
        std::vector<int> slots(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) slots[i] = i;
        std::vector<int> order;
        int live = n;
        for (int j = 0; j < live; ++j) {
          while (j < live && dies(slots[j])) {
            order.push_back(slots[j]);
            slots[j] = slots[--live];
          }
        }
        ASSERT_EQ(marked, static_cast<int>(order.size()));

        int moved[kStreamCount];
        for (int k = 0; k < kStreamCount; ++k) moved[k] = k;
        std::vector<glm::vec3> deaths;
        std::vector<SlotMove> moves;
        const int left = particles_detail::RemoveDead(n, marked, got.s, marks.data(), moved,
                                                      kStreamCount, &deaths, moves);
        ASSERT_EQ(left, live);
        ASSERT_EQ(deaths.size(), order.size());
        for (size_t d = 0; d < order.size(); ++d) {
          const int i = order[d];
          EXPECT_EQ(deaths[d], glm::vec3(want.s[0][i], want.s[1][i], want.s[2][i])) << d;
        }
        for (int j = 0; j < live; ++j) {
          for (int k = 0; k < kStreamCount; ++k)
            ASSERT_EQ(Bits(got.s[k][j]), Bits(want.s[k][slots[j]])) << "slot " << j;
        }

        // Again without the deaths' list, moving 13 of the streams, as most emitters do.
        MarkedStreams quiet(n, dies);
        std::vector<uint8_t> quietMarks(MarkBytes(n), 0);
        const int quietMarked =
            particles_detail::StepRange(0, n, p, quiet.s, quietMarks.data(), cut.path);
        const int some[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13};  // not rotation, travelled
        ASSERT_EQ(particles_detail::RemoveDead(n, quietMarked, quiet.s, quietMarks.data(), some,
                                               static_cast<int>(std::size(some)), nullptr, moves),
                  live);
        for (int j = 0; j < live; ++j) {
          for (int k : some)
            ASSERT_EQ(Bits(quiet.s[k][j]), Bits(want.s[k][slots[j]])) << "slot " << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace fw
