// Named centres and their manager.
#include <gtest/gtest.h>

#include "Notification/NotificationCenterManager.h"
#include "NotificationTestSupport.h"

namespace VN::Testing {
namespace {

// Each test resets the manager's instance before and after it runs, so centres and registrations
// made by one test never reach the next.
class NotificationCenterTest : public ::testing::Test {
 protected:
  // Every test starts and ends without a manager, as an application does.
  void SetUp() override { LNotificationCenterManager::GetInstance().Reset(); }
  void TearDown() override { LNotificationCenterManager::GetInstance().Reset(); }

  LNotificationCenterManager &Manager() { return *LNotificationCenterManager::GetInstance(); }
};

// Names match exactly and case-sensitively. GetCenter creates a separate centre for "Application",
// FindCenter returns null for an unknown name, and both return null for an empty name.
TEST_F(NotificationCenterTest, CentresAreFoundByExactName) {
  RCPtr<LNotificationCenter> application = LNotificationCenterManager::GetApplicationCenter();
  ASSERT_TRUE(application);
  EXPECT_TRUE(application->GetName().EqualsChars(u"application"));
  EXPECT_EQ(Manager().GetCenter(StringW(u"application")).Get(), application.Get());
  EXPECT_EQ(Manager().FindCenter(StringW(u"application")).Get(), application.Get());
  RCPtr<LNotificationCenter> capitalised = Manager().GetCenter(StringW(u"Application"));
  ASSERT_TRUE(capitalised);
  EXPECT_NE(capitalised.Get(), application.Get());
  EXPECT_FALSE(Manager().FindCenter(StringW(u"other")));
  EXPECT_FALSE(Manager().GetCenter(StringW()));
  EXPECT_FALSE(Manager().FindCenter(StringW()));
}

// Enqueue only queues the notification. It arrives when ProcessAllQueues runs, and the false
// result means no centre has notifications left afterwards.
TEST_F(NotificationCenterTest, PostedNotificationsArriveWhenQueuesAreProcessed) {
  RCPtr<LNotificationCenter> center = LNotificationCenterManager::GetApplicationCenter();
  RCPtr<RecordingClient> client = MakeClient(nullptr, "client");
  client->RegisterNotification(RCPtr<LNotificationDistributor>(center), u"NID_TEST_A");
  center->Enqueue(LNotification::Create(u"NID_TEST_A"));
  EXPECT_TRUE(client->received.empty());
  EXPECT_FALSE(Manager().ProcessAllQueues(false));
  ASSERT_EQ(client->received.size(), 1u);
  EXPECT_EQ(client->senders[0], static_cast<LNotificationDistributor *>(center.Get()));
}

// With sendIdle true, each centre sends its own NID_IDLE. The log shows that the centre created
// later is processed before the older one.
TEST_F(NotificationCenterTest, NewestCentreIsProcessedFirst) {
  std::vector<std::string> log;
  RCPtr<LNotificationCenter> older = Manager().GetCenter(StringW(u"older"));
  RCPtr<LNotificationCenter> newer = Manager().GetCenter(StringW(u"newer"));
  RCPtr<RecordingClient> a = MakeClient(&log, "older");
  RCPtr<RecordingClient> b = MakeClient(&log, "newer");
  a->RegisterNotification(RCPtr<LNotificationDistributor>(older), u"NID_IDLE");
  b->RegisterNotification(RCPtr<LNotificationDistributor>(newer), u"NID_IDLE");
  EXPECT_FALSE(Manager().ProcessAllQueues(true));
  EXPECT_EQ(log, (std::vector<std::string>{"newer", "older"}));
}

TEST_F(NotificationCenterTest, ProcessingReportsCentresWithNotificationsLeft) {
  RCPtr<LNotificationCenter> center = LNotificationCenterManager::GetApplicationCenter();
  RCPtr<RecordingClient> client = MakeClient(nullptr, "client");
  client->RegisterNotification(RCPtr<LNotificationDistributor>(center), u"NID_TEST_A");
  // The first delivery posts one more notification. A pass takes only what was queued when it
  // began, so the first call leaves that one and returns true. The second call delivers it and
  // returns false.
  client->onReceive = [&](const RCPtr<LNotification> &) {
    client->onReceive = nullptr;
    center->Enqueue(LNotification::Create(u"NID_TEST_A"));
  };
  center->Enqueue(LNotification::Create(u"NID_TEST_A"));
  EXPECT_TRUE(Manager().ProcessAllQueues(false));
  EXPECT_FALSE(Manager().ProcessAllQueues(false));
  EXPECT_EQ(client->received.size(), 2u);
}

TEST_F(NotificationCenterTest, ReleasingACentreBreaksItsCycles) {
  bool clientDestroyed = false;
  RCPtr<RecordingClient> client = MakeClient(nullptr, "client");
  client->destroyed = &clientDestroyed;
  RCPtr<LNotificationCenter> center = LNotificationCenter::Create(StringW(u"transient"));
  client->RegisterNotification(RCPtr<LNotificationDistributor>(center), u"NID_TEST_A");
  client->RegisterNotification(RCPtr<LNotificationDistributor>(center), u"NID_TEST_B");
  RCPtr<LNotification> queued = LNotification::Create(u"NID_TEST_A");
  center->Enqueue(queued);
  RCPtr<LNotificationReceiver> poster = center->GetPostingReceiver();

  // Dropping the test's reference to the centre removes the client's registrations for both ids
  // and the client's internal references. It also unmarks the queued notification without
  // delivering it, leaving the test's reference as the only one.
  center.Reset();
  EXPECT_EQ(client->GetRegistrationCount(), 0);
  EXPECT_EQ(client->GetInternalReferenceCount(), 0);
  EXPECT_FALSE(queued->IsQueued());
  EXPECT_EQ(queued->GetRefCount(), 1);
  EXPECT_TRUE(client->received.empty());
  // The posting receiver outlives the centre but no longer points at a queue, so this call posts
  // nothing.
  poster->ReceiveNotification(RCPtr<LNotificationDistributor>(), queued);
  // No registration keeps the client alive any more, so dropping the test's reference destroys it.
  client.Reset();
  EXPECT_TRUE(clientDestroyed);
}

TEST_F(NotificationCenterTest, ReleasingTheManagerReleasesItsCentres) {
  RCPtr<RecordingClient> client = MakeClient(nullptr, "client");
  client->RegisterNotification(RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                               u"NID_TEST_A");
  // Resetting the instance releases the application centre, and with it the client's registration.
  // The next GetApplicationCenter returns a centre with no registrations.
  LNotificationCenterManager::GetInstance().Reset();
  EXPECT_EQ(client->GetRegistrationCount(), 0);
  RCPtr<LNotificationCenter> fresh = LNotificationCenterManager::GetApplicationCenter();
  EXPECT_EQ(fresh->GetRegistrationCount(), 0);
}

}  // namespace
}  // namespace VN::Testing
