#include <gtest/gtest.h>

#include <csignal>

#include "KWBFoundation/ClassFactory.h"
#include "Soundmill/AudioDeviceObject.h"
#include "Soundmill/AudioRenderer.h"

namespace {

// The holds are the process's: any object gives one back, the driver is up
// from the first hold to the last release, and a release too many does
// nothing. Without the class registered nothing can be made. The driver
// takes none of the process's signals.
TEST(AudioDeviceObject, HoldsTheDriverFromTheFirstHoldToTheLastRelease) {
  QV::RegisterAudioDeviceObjectClass();
  const auto first = KWB::QueryRef<QV::IAudioDeviceObject>(
      KWB::CreateClassInstanceRef(QV::kCLSID_AudioDeviceObject).Get(), QV::kIID_IAudioDeviceObject);
  const auto second = KWB::QueryRef<QV::IAudioDeviceObject>(
      KWB::CreateClassInstanceRef(QV::kCLSID_AudioDeviceObject).Get(), QV::kIID_IAudioDeviceObject);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.Get(), second.Get());
  const auto device = KWB::QueryRef<QV::IAudioDevice>(first.Get(), QV::kIID_IAudioDevice);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->GetSampleRate(), 48000.0);
  EXPECT_EQ(device->GetChannelCount(), 2u);

  EXPECT_EQ(QV::AudioDeviceHostHolds(), 0);
  first->AcquireHostInstance();
  first->AcquireHostInstance();
  EXPECT_EQ(QV::AudioDeviceHostHolds(), 2);
  EXPECT_TRUE(QV::AudioDeviceHostInstanceUp());  // SDL's dummy driver under ctest
  // The driver leaves the process's ending to the process: Ctrl+C and a
  // plain kill still end it.
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
  }
  second->ReleaseHostInstance();
  EXPECT_TRUE(QV::AudioDeviceHostInstanceUp());
  second->ReleaseHostInstance();
  EXPECT_EQ(QV::AudioDeviceHostHolds(), 0);
  EXPECT_FALSE(QV::AudioDeviceHostInstanceUp());
  second->ReleaseHostInstance();
  EXPECT_EQ(QV::AudioDeviceHostHolds(), 0);

  QV::UnregisterAudioDeviceObjectClass();
  EXPECT_FALSE(KWB::CreateClassInstanceRef(QV::kCLSID_AudioDeviceObject));
}

}  // namespace
