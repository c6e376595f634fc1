#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RawAudioStream.h"
#include "Source/AudioSourcePool.h"
#include "Source/ImportedAudioSource.h"
#include "Tapewell/Source.h"

namespace {

using QV::AudioSourcePool;
using QV::testing::RawAudioStream;

const yulmediatypes::FrameRate k48k{48000, 1};

// The key of sound `n` of a few: each its own length, so that a found
// source tells which key it was kept under.
AudioSourcePool::Key KeyOf(int n) {
  static const yulcore::utility::Guid document = yulcore::utility::Guid::CreateUnique();
  AudioSourcePool::Key key;
  key.documentID = document;
  key.streamIndex = n % 2;
  key.rate = k48k;
  key.duration = (n + 1) * 1000 * k48k.GetTicksPerFrame();
  return key;
}

KWB::InterfaceRef<KZ::IAudioSource> SourceOf(int n) {
  auto stream =
      RawAudioStream::Make({std::vector<float>(static_cast<std::size_t>((n + 1) * 1000), 0.25f)}, k48k);
  KWB::InterfaceRef<KZ::IAudioSource> source;
  QV::ImportedAudioSource::Create(KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), {}, k48k, &source);
  return source;
}

yulmediatypes::TickTime DurationOf(const KWB::InterfaceRef<KZ::IAudioSource>& source) {
  void* face = nullptr;
  if (source->QueryInterface(YW::kIID_ISource, &face) != 0 || face == nullptr) return -1;
  auto isource = KWB::InterfaceRef<YW::ISource>::Adopt(static_cast<YW::ISource*>(face));
  return isource->GetDuration();
}

// Eight threads keep sources under a few keys, look them up and let them
// go, so that lookups race the last release of what they find (each thread
// holds the sources of its last two rounds). A source found is alive and
// the one of its key; once every source has gone, no key answers. Run
// under ThreadSanitizer by `make test TSAN=1`.
TEST(AudioSourcePool, EightThreadsFindAndKeepSourcesWhileTheyDie) {
  constexpr int kKeys = 5;
  constexpr int kRounds = 400;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      KWB::InterfaceRef<KZ::IAudioSource> held[2];
      for (int round = 0; round < kRounds; ++round) {
        const int n = (t + round) % kKeys;
        KWB::InterfaceRef<KZ::IAudioSource> source = AudioSourcePool::Instance().Find(KeyOf(n));
        if (source) {
          // Read it: a source handed out must be whole.
          KZ::AudioBuffer samples(16, true);
          samples.Init(1, 64);
          source->GetAudio({}, samples, 0, false);
          if (DurationOf(source) != KeyOf(n).duration || samples.GetChannel(0)[10] != 0.25f) ++wrong;
        } else {
          source = SourceOf(n);
          AudioSourcePool::Instance().Add(source, KeyOf(n));
        }
        // The source of two rounds ago is let go of, often its last
        // reference while another thread looks its key up.
        held[round % 2] = std::move(source);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int n = 0; n < kKeys; ++n) EXPECT_FALSE(AudioSourcePool::Instance().Find(KeyOf(n))) << "key " << n;
  // A source kept is found while it lives.
  KWB::InterfaceRef<KZ::IAudioSource> kept = SourceOf(0);
  AudioSourcePool::Instance().Add(kept, KeyOf(0));
  EXPECT_EQ(AudioSourcePool::Instance().Find(KeyOf(0)).Get(), kept.Get());
  kept = {};
  EXPECT_FALSE(AudioSourcePool::Instance().Find(KeyOf(0)));
}

// A source is found only under every part of its key: another stream,
// rate, length, content or settings of the same media is another sound. A
// source that died leaves its key to the next one kept under it.
TEST(AudioSourcePool, FindsASourceOnlyUnderItsWholeKey) {
  KWB::InterfaceRef<KZ::IAudioSource> kept = SourceOf(2);
  AudioSourcePool::Key key = KeyOf(2);
  key.contentStateID = yulcore::utility::Guid::CreateUnique();
  key.settings = {1, 2, 3};
  AudioSourcePool::Instance().Add(kept, key);
  ASSERT_EQ(AudioSourcePool::Instance().Find(key).Get(), kept.Get());
  struct Case {
    const char* name;
    void (*change)(AudioSourcePool::Key&);
  } cases[] = {
      {"media", [](AudioSourcePool::Key& k) { k.documentID = yulcore::utility::Guid::CreateUnique(); }},
      {"stream index", [](AudioSourcePool::Key& k) { k.streamIndex += 1; }},
      {"rate", [](AudioSourcePool::Key& k) { k.rate = yulmediatypes::FrameRate(44100, 1); }},
      {"duration", [](AudioSourcePool::Key& k) { k.duration += 1; }},
      {"content", [](AudioSourcePool::Key& k) { k.contentStateID = yulcore::utility::Guid::CreateUnique(); }},
      {"settings, longer", [](AudioSourcePool::Key& k) { k.settings.push_back(4); }},
      {"settings, other bytes", [](AudioSourcePool::Key& k) { k.settings[2] = 9; }},
      {"no settings", [](AudioSourcePool::Key& k) { k.settings.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioSourcePool::Key other = key;
    c.change(other);
    EXPECT_FALSE(AudioSourcePool::Instance().Find(other));
  }
  kept = {};
  EXPECT_FALSE(AudioSourcePool::Instance().Find(key));
  KWB::InterfaceRef<KZ::IAudioSource> next = SourceOf(2);
  AudioSourcePool::Instance().Add(next, key);
  EXPECT_EQ(AudioSourcePool::Instance().Find(key).Get(), next.Get());
}

}  // namespace
