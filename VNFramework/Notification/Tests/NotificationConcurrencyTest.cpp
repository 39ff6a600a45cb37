// Posting from several threads while the user-interface thread drains the
// queue and changes registrations. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <machine/WaitUntil.h>

#include "Notification/NotificationCenter.h"
#include "Notification/NotificationID.h"
#include "NotificationTestSupport.h"
#include "ObjectBase/Holder.h"

namespace VN::Testing {
namespace {

constexpr int kPosters = 4;

// Keeps only the values, so that delivered notifications go back to the pool.
class ValueClient : public LNotificationClient {
 public:
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                              const RCPtr<LNotification> &notification) override {
    RCPtr<LHolder<int>> value(notification->GetParameter());
    values.push_back(value ? value->GetValue() : -1);
    return 0;
  }
  std::vector<int> values;
};

int Encode(int poster, int sequence) { return poster * 1000000 + sequence; }

class NotificationConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { LNotification::SetPoolingEnabled(true); }
  void TearDown() override { LNotification::SetPoolingEnabled(false); }

  // Runs the posters and drains on this thread, calling `onPass` between passes,
  // until every poster is done and the queue is empty.
  template <class Post, class OnPass>
  void PostAndDrain(int perPoster, Post post, OnPass onPass) {
    std::atomic<int> running{kPosters};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
      posters.emplace_back([&, p] {
        for (int s = 0; s < perPoster; ++s) post(p, s);
        running.fetch_sub(1);
      });
    const auto deadline = std::chrono::steady_clock::now() + machine::kWaitBound;
    bool more = true;
    while ((running.load() > 0 || more) && std::chrono::steady_clock::now() < deadline) {
      onPass();
      more = center->ProcessQueue(true);
    }
    for (auto &poster : posters) poster.join();
    ASSERT_FALSE(center->ProcessQueue(false)) << "the queue was not drained in time";
  }

  RCPtr<LNotificationCenter> center = LNotificationCenter::Create(StringW(u"concurrency"));
  RCPtr<LNotificationDistributor> distributor{center};
};

TEST_F(NotificationConcurrencyTest, EveryPostArrivesOnceInOrderPerPoster) {
  const WCHAR *id = InternNotificationID(u"NID_TEST_POSTED");
  RCPtr<ValueClient> ordinary(new ValueClient);
  RCPtr<ValueClient> latest(new ValueClient);
  ordinary->RegisterNotification(distributor, id);
  latest->RegisterNotification(distributor, id, LNotificationDistributor::kLatestPostedOnly);
  RCPtr<LNotificationReceiver> poster = center->GetPostingReceiver();

  constexpr int kPerPoster = 2000;
  PostAndDrain(
      kPerPoster,
      [&](int p, int s) {
        RCPtr<LNotification> n =
            LNotification::Create(id, RCPtr<LRefCountedObject>(LHolder<int>::Create(Encode(p, s))));
        // Half are posted as they are, half as copies through the posting receiver.
        if (s % 2)
          poster->ReceiveNotification(distributor, n);
        else
          EXPECT_EQ(center->Enqueue(n), 0);
      },
      [] {});

  std::map<int, int> next;
  for (int value : ordinary->values) {
    int p = value / 1000000;
    ASSERT_EQ(value % 1000000, next[p]) << "poster " << p;
    ++next[p];
  }
  for (int p = 0; p < kPosters; ++p) EXPECT_EQ(next[p], kPerPoster);

  // The latest-posted-only registration sees a subset, each at most once, in
  // the same order; after a last post of its own it has that one last.
  std::map<int, int> latestNext;
  for (int value : latest->values) {
    int p = value / 1000000;
    ASSERT_GE(value % 1000000, latestNext[p]);
    latestNext[p] = value % 1000000 + 1;
  }
  center->Enqueue(LNotification::Create(id, RCPtr<LRefCountedObject>(LHolder<int>::Create(-7))));
  center->Enqueue(LNotification::Create(id, RCPtr<LRefCountedObject>(LHolder<int>::Create(-8))));
  center->ProcessQueue(false);
  ASSERT_GE(latest->values.size(), 2u);
  EXPECT_EQ(latest->values.back(), -8);
  EXPECT_NE(latest->values.end()[-2], -7);
}

// Posting threads read the registrations of their id while this thread adds
// and removes them, also creating pools for new ids.
TEST_F(NotificationConcurrencyTest, RegistrationsChangeWhilePostersPost) {
  const WCHAR *ids[] = {InternNotificationID(u"NID_TEST_CHURN_0"), InternNotificationID(u"NID_TEST_CHURN_1"),
                        InternNotificationID(u"NID_TEST_CHURN_2")};
  RCPtr<ValueClient> steady(new ValueClient);
  for (const WCHAR *id : ids) steady->RegisterNotification(distributor, id);

  std::vector<RCPtr<ValueClient>> churning;
  int pass = 0;
  constexpr int kPerPoster = 3000;
  PostAndDrain(
      kPerPoster,
      [&](int p, int s) {
        center->Enqueue(
            LNotification::Create(ids[(p + s) % 3], RCPtr<LRefCountedObject>(LHolder<int>::Create(Encode(p, s)))));
      },
      [&] {
        ++pass;
        if (churning.size() < 8) {
          churning.emplace_back(new ValueClient);
          UINT mask = pass % 2 ? LNotificationDistributor::kLatestPostedOnly : 0;
          for (const WCHAR *id : ids) churning.back()->RegisterNotification(distributor, id, mask);
          // New pools, so the pool list grows under the posters.
          churning.back()->RegisterNotification(distributor, UIntToString(pass).GetChars());
        } else {
          churning.erase(churning.begin());  // the last owner: it unregisters everywhere
        }
      });
  EXPECT_EQ(steady->values.size(), static_cast<size_t>(kPosters * kPerPoster));
}

}  // namespace
}  // namespace VN::Testing
