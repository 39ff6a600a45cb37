// Id interning, notification objects and their recycling pool.
#include <gtest/gtest.h>

#include "Notification/Notification.h"
#include "Notification/NotificationID.h"
#include "Notification/Pair.h"
#include "NotificationTestSupport.h"
#include "ObjectBase/Holder.h"
#include "Utilities/Storage/Variant.h"

namespace VN::Testing {
namespace {

// Interning copies the text: the result differs from the buffer that was passed in, two buffers
// with equal text give one pointer, and interning an id returns that same id.
TEST(NotificationIDTest, SameTextFromTwoBuffersIsOneId) {
  WCHAR first[] = u"NID_TEST_INTERN";
  WCHAR second[] = u"NID_TEST_INTERN";
  const WCHAR *id = InternNotificationID(first);
  ASSERT_NE(id, nullptr);
  EXPECT_NE(id, first);
  EXPECT_EQ(InternNotificationID(second), id);
  EXPECT_EQ(InternNotificationID(id), id);
  EXPECT_TRUE(GetNotificationIDText(id).EqualsChars(u"NID_TEST_INTERN"));
}

// Ids are case-sensitive, so texts that differ only in case intern to different pointers.
TEST(NotificationIDTest, CaseMakesDistinctIds) {
  const WCHAR *upper = InternNotificationID(u"NID_IDLE");
  const WCHAR *lower = InternNotificationID(u"nid_idle");
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(upper, lower);
}

// After 300 more distinct texts are interned, the earlier pointer still resolves to its text and
// is returned again.
TEST(NotificationIDTest, IdsStayValidWhileTheTableGrows) {
  const WCHAR *id = InternNotificationID(u"NID_TEST_STABLE");
  for (int i = 0; i < 300; ++i) InternNotificationID(UIntToString(i).GetChars());
  EXPECT_EQ(InternNotificationID(u"NID_TEST_STABLE"), id);
  EXPECT_TRUE(GetNotificationIDText(id).EqualsChars(u"NID_TEST_STABLE"));
}

// The text is returned only for pointers that came from interning; a buffer that was never
// interned, or null, gives empty text.
TEST(NotificationIDTest, TextOfAPointerThatIsNoIdIsEmpty) {
  WCHAR text[] = u"NID_TEST_NOT_INTERNED";
  EXPECT_TRUE(GetNotificationIDText(text).IsEmpty());
  EXPECT_TRUE(GetNotificationIDText(nullptr).IsEmpty());
}

// Pooling is a global switch, so TearDown turns it off for each later test, including those that
// never switched it on.
class NotificationPoolTest : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { LNotification::SetPoolingEnabled(false); }
};

// In both pooling modes, a null or empty id interns to nothing, and Create returns an empty
// pointer for it.
TEST_P(NotificationPoolTest, NullOrEmptyIdGivesNothing) {
  LNotification::SetPoolingEnabled(GetParam());
  EXPECT_EQ(InternNotificationID(nullptr), nullptr);
  EXPECT_EQ(InternNotificationID(u""), nullptr);
  EXPECT_FALSE(LNotification::Create(nullptr));
  EXPECT_FALSE(LNotification::Create(u""));
}

INSTANTIATE_TEST_SUITE_P(PoolingOffAndOn, NotificationPoolTest, ::testing::Bool());

// TEST_F on the parameterised fixture runs once, unpooled, and uses the fixture only for its
// TearDown.
TEST_F(NotificationPoolTest, CreateInternsAndKeepsTheParameter) {
  RCPtr<LRefCountedObject> parameter(new Probe(nullptr));
  RCPtr<LNotification> notification = LNotification::Create(u"NID_TEST_CREATE", parameter);
  ASSERT_TRUE(notification);
  EXPECT_EQ(notification->GetID(), InternNotificationID(u"NID_TEST_CREATE"));
  EXPECT_EQ(notification->GetParameter().Get(), parameter.Get());
  EXPECT_FALSE(notification->IsQueued());
}

// The parameter's Probe reports destruction, which shows that releasing the last reference
// destroyed the notification together with its parameter.
TEST_F(NotificationPoolTest, WithoutPoolingTheLastReleaseDestroys) {
  bool destroyed = false;
  RCPtr<LNotification> notification =
      LNotification::Create(u"NID_TEST_POOL", RCPtr<LRefCountedObject>(new Probe(&destroyed)));
  notification.Reset();
  EXPECT_TRUE(destroyed);
}

// Returning a notification to the pool releases its parameter at once, and the next Create reuses
// the same object with the new id and parameter.
TEST_F(NotificationPoolTest, PooledNotificationIsReusedWithNewIdAndParameter) {
  LNotification::SetPoolingEnabled(true);
  bool firstParameterDestroyed = false;
  RCPtr<LNotification> first =
      LNotification::Create(u"NID_TEST_POOL_A", RCPtr<LRefCountedObject>(new Probe(&firstParameterDestroyed)));
  LNotification *object = first.Get();
  first.Reset();
  EXPECT_TRUE(firstParameterDestroyed);

  RCPtr<LRefCountedObject> parameter(new Probe(nullptr, 2));
  RCPtr<LNotification> second = LNotification::Create(u"NID_TEST_POOL_B", parameter);
  EXPECT_EQ(second.Get(), object);
  EXPECT_EQ(second->GetID(), InternNotificationID(u"NID_TEST_POOL_B"));
  EXPECT_EQ(second->GetParameter().Get(), parameter.Get());
}

// Of two released notifications, b was released last and is the one handed out first.
TEST_F(NotificationPoolTest, PoolIsLastInFirstOut) {
  LNotification::SetPoolingEnabled(true);
  RCPtr<LNotification> a = LNotification::Create(u"NID_TEST_POOL");
  RCPtr<LNotification> b = LNotification::Create(u"NID_TEST_POOL");
  LNotification *newest = b.Get();
  a.Reset();
  b.Reset();
  EXPECT_EQ(LNotification::Create(u"NID_TEST_POOL").Get(), newest);
}

// held was created while pooling was on but released after it was switched off, so it is destroyed
// rather than pooled.
TEST_F(NotificationPoolTest, AfterPoolingIsOffHeldNotificationsAreDestroyedOnRelease) {
  LNotification::SetPoolingEnabled(true);
  bool destroyed = false;
  RCPtr<LNotification> held = LNotification::Create(u"NID_TEST_POOL", RCPtr<LRefCountedObject>(new Probe(&destroyed)));
  RCPtr<LNotification> pooled = LNotification::Create(u"NID_TEST_POOL");
  pooled.Reset();
  LNotification::SetPoolingEnabled(false);
  held.Reset();
  EXPECT_TRUE(destroyed);
  // Nothing is pooled any more: a new notification is a new object.
  bool newDestroyed = false;
  RCPtr<LNotification> fresh =
      LNotification::Create(u"NID_TEST_POOL", RCPtr<LRefCountedObject>(new Probe(&newDestroyed)));
  fresh.Reset();
  EXPECT_TRUE(newDestroyed);
}

// The pair is carried as the notification's parameter, and converting the parameter back to the
// pair type recovers both members.
TEST(NotificationPairTest, CarriesAParameterIdAndValue) {
  using ParameterPair = LPair<unsigned int, Variant, &UnsignedToString>;
  Variant value;
  value.SetDouble(2.5);
  RCPtr<ParameterPair> pair(new ParameterPair(4711, value));
  RCPtr<LNotification> notification =
      LNotification::Create(u"NID_PARAM_MODULE_STATE_CHANGE", RCPtr<LRefCountedObject>(pair));
  RCPtr<ParameterPair> carried(notification->GetParameter());
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->first, 4711u);
  EXPECT_EQ(carried->second.GetDouble(), 2.5);
  // ToString formats the first member through UnsignedToString, giving "4711".
  EXPECT_TRUE(carried->ToString().EqualsChars(u"4711"));
  // Converting the parameter to an unrelated class gives an empty pointer rather than a wrong
  // object.
  RCPtr<LHolder<double>> wrongClass(notification->GetParameter());
  EXPECT_FALSE(wrongClass);
}

}  // namespace
}  // namespace VN::Testing
