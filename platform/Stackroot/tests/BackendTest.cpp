// The back end's start and stop, its preferences and services, and the
// plug-in dependency session.
#include <gtest/gtest.h>

#include "KWBFoundation/WeakReference.h"
#include "Stackroot/Backend.h"
#include "Stackroot/MediaMessages.h"
#include "Stackroot/PluginDependencyRegistry.h"

namespace JQ {
namespace {

// Exercises the back end, the dependency registry and the media messages through their public
// calls alone. GetBackend reads state shared by the whole process, so a test that calls Initialize
// ends with matching Shutdown calls; without them a later test that expects no back end at its
// start would fail. The registry and message tests need no running back end.
TEST(Backend, LivesFromTheFirstStartToTheLastStop) {
  EXPECT_FALSE(GetBackend());
  Shutdown();  // unmatched: ignored
  // Two starts need two stops: after the first Shutdown the same object must still be there, after
  // the second none. Had the unmatched stop above counted as -1, these starts would reach only 1
  // and the first stop would already end the back end.
  Initialize();
  Initialize();
  KWB::InterfaceRef<IBackend> backend = GetBackend();
  ASSERT_TRUE(backend);
  Shutdown();
  EXPECT_EQ(GetBackend().Get(), backend.Get());
  Shutdown();
  EXPECT_FALSE(GetBackend());
  // A holder keeps what it holds after the stop.
  EXPECT_TRUE(backend->GetPreferences());
}

TEST(Backend, PreferencesAndServices) {
  Initialize();
  KWB::InterfaceRef<IBackend> backend = GetBackend();
  KWB::InterfaceRef<IBackendPreferences> prefs = backend->GetPreferences();
  // A marker value: a failed GetFolder must leave the caller's string as it was.
  std::u16string folder = u"untouched";
  EXPECT_EQ(prefs->GetFolder(kPrefsFolder_Cache, &folder), -1);
  EXPECT_EQ(folder, u"untouched");
  prefs->SetReadOnly(false);
  EXPECT_EQ(prefs->SetFolder(kPrefsFolder_MediaCache, u"/cache/Media Cache/", false), 0);
  EXPECT_EQ(prefs->GetFolder(kPrefsFolder_MediaCache, &folder), 0);
  EXPECT_EQ(folder, u"/cache/Media Cache/");
  EXPECT_EQ(prefs->GetFolder(kPrefsFolder_Cache, &folder), -1) << "each setting on its own";

  // Metadata writes are allowed until the preference says otherwise.
  KWB::InterfaceRef<IMetadataPolicy> policy = backend->GetMetadataPolicy();
  EXPECT_TRUE(policy->AllowWriteMetadata());
  // Read-only refuses both setters with -1, and the policy still answering true shows that the
  // refused write changed nothing.
  prefs->SetReadOnly(true);
  EXPECT_EQ(prefs->SetAllowMetadataWrite(false), -1);
  EXPECT_EQ(prefs->SetFolder(kPrefsFolder_Cache, u"/x/", false), -1);
  EXPECT_TRUE(policy->AllowWriteMetadata());
  prefs->SetReadOnly(false);
  EXPECT_EQ(prefs->SetAllowMetadataWrite(false), 0);
  // The policy was fetched before the change, so it must follow the preference rather than keep
  // the answer from its creation.
  EXPECT_FALSE(policy->AllowWriteMetadata());

  // Starts as true so that false below can only come from the call.
  bool handled = true;
  EXPECT_EQ(backend->GetFileService()->FileChanged(u"/media/take.avi", &handled), 0);
  EXPECT_FALSE(handled) << "nothing in this back end refers to files";
  Shutdown();
}

TEST(PluginDependencyRegistry, RecordsOnlyWhileTrackingAndGivesTheMapBack) {
  KWB::InterfaceRef<Utils::PluginDependencyRegistry> session = Utils::PluginDependencyRegistry::Create();
  session->SetDependencies({{u"proxy", u"/media/proxy.mov"}});
  EXPECT_FALSE(session->SetDependency(u"audio", u"/media/take.wav")) << "not tracking yet";
  session->SetTracking(true);
  EXPECT_TRUE(session->SetDependency(u"audio", u"/media/take.wav"));
  // A second path under the same name replaces the first, so the final map has two entries, not
  // three.
  EXPECT_TRUE(session->SetDependency(u"proxy", u"/media/proxy2.mov"));
  session->SetTracking(false);
  EXPECT_FALSE(session->SetDependency(u"late", u"/x"));
  EXPECT_EQ(session->GetDependency(u"audio"), u"/media/take.wav");
  EXPECT_EQ(session->GetDependency(u"none"), u"");
  EXPECT_EQ(session->GetDependencies(),
            (DependencyMap{{u"audio", u"/media/take.wav"}, {u"proxy", u"/media/proxy2.mov"}}));

  // A plug-in's callback that outlives the session finds nothing.
  KWB::WeakReference weak = KWB::GetWeakReferenceOf(static_cast<IPluginDependencyRegistry*>(session.Get()));
  // The locked reference is a temporary that ends with this statement; kept in a variable, it
  // would hold the session past the reset.
  ASSERT_TRUE(weak.Lock());
  session.Reset();
  EXPECT_FALSE(weak.Lock());
}

TEST(MediaMessages, EachKindHasItsOwnIdAndCopiesKeepIt) {
  const KWB::MessageID ids[] = {Deprecated::MediaInfoChangedMessage::ID(),
                                Deprecated::MediaInfoDeletedMessage::ID(),
                                Deprecated::MediaMetaDataChangedMessage::ID(),
                                Deprecated::MediaMetaDataLoggingInfoChangedMessage::ID()};
  // Starting j at i + 1 compares each pair once: four ids give six comparisons.
  for (std::size_t i = 0; i < std::size(ids); ++i)
    for (std::size_t j = i + 1; j < std::size(ids); ++j) EXPECT_NE(ids[i], ids[j]);
  const Deprecated::MediaInfoDeletedMessage message;
  std::unique_ptr<KWB::Message> copy(message.Clone());
  EXPECT_EQ(copy->GetMessageID(), Deprecated::MediaInfoDeletedMessage::ID());
}

}  // namespace
}  // namespace JQ
