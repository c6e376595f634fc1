/*
 * Checks that a suite object exposes the same fields through interface lookups and dies with its
 * last strong reference. The inner scope owns the object, while the destruction flag and the weak
 * reference sit outside it so they can be inspected afterwards.
 */
#include <gtest/gtest.h>

#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"

namespace {

using QV::VideoStreamWithSequenceFieldTypeSuiteObject;

class Stream : public YW::CountedObject<KWB::KWBUnknown, KWB::kIID_KWBUnknown> {
 public:
  explicit Stream(bool& gone) : gone_(gone) {}
  ~Stream() override { gone_ = true; }

 private:
  bool& gone_;
};

TEST(VideoStreamSuiteObject, PluginsReadTheStreamWhileItLivesAndWeakHoldersFindNothingAfter) {
  bool streamGone = false;
  KWB::WeakReference weak;
  {
    KWB::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject> object;
    VideoStreamWithSequenceFieldTypeSuiteObject::Create(object);
    ASSERT_TRUE(object);
    object->mStream = KWB::InterfaceRef<KWB::KWBUnknown>(new Stream(streamGone));
    object->mFieldType = 2;

    // A plug-in's lookup by class id reaches the same object and fields.
    void* found = nullptr;
    ASSERT_EQ(object->QueryInterface(VideoStreamWithSequenceFieldTypeSuiteObject::kClassID, &found), 0);
    // The void pointer holds the IWeakReferenceCapable face, so it must be cast to that base
    // before the class.
    auto* asClass = static_cast<VideoStreamWithSequenceFieldTypeSuiteObject*>(
        static_cast<KWB::IWeakReferenceCapable*>(found));
    EXPECT_EQ(asClass, object.Get());
    EXPECT_EQ(asClass->mFieldType, 2);
    // This Release also balances the lookup; a leftover reference would keep the object alive past
    // the scope.
    EXPECT_EQ(asClass->Release(), 1) << "the lookup added one reference";

    void* weakFace = nullptr;
    ASSERT_EQ(object->QueryInterface(KWB::kIID_IWeakReferenceCapable, &weakFace), 0);
    EXPECT_EQ(weakFace, static_cast<KWB::IWeakReferenceCapable*>(object.Get()));
    weak = static_cast<KWB::IWeakReferenceCapable*>(weakFace)->GetWeakReference();
    static_cast<KWB::IWeakReferenceCapable*>(weakFace)->Release();

    // Starts non-null, so the null check below proves that the failed lookup cleared it.
    void* none = &found;
    EXPECT_EQ(object->QueryInterface(com::GUID{1, 2, 3, {}}, &none), KWB::kResult_NoInterface);
    EXPECT_EQ(none, nullptr);

    // Lock's temporary reference ends with this statement and does not prolong the object's life.
    EXPECT_TRUE(weak.Lock());
    EXPECT_FALSE(streamGone);
  }
  EXPECT_TRUE(weak.Expired());
  EXPECT_FALSE(weak.Lock());
  EXPECT_TRUE(streamGone) << "the stream goes with the object";
}

}  // namespace
