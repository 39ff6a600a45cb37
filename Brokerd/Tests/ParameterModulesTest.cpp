// The parameter-module interfaces: numbering the tree, routing ids to their
// owners, the base forwarding up to the root, and the root's own set, get and
// request behaviour online and offline. The modules here implement only the
// operations the interfaces leave to their implementers.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <utility>
#include <vector>

#include "ParameterModules/IRootModule.h"
#include "Utilities/Storage/VariantBlock.h"

namespace {

// Live test modules across every tree: each constructor below adds one and each destructor removes
// one, so a count of 0 after a scope shows the whole tree was released.
int g_liveModules = 0;

// Makes any leaf interface concrete, adding only the live count; numbering, routing and forwarding
// come from the interface.
template <class Interface>
class TestLeaf : public Interface {
 public:
  TestLeaf() { ++g_liveModules; }
  ~TestLeaf() override { --g_liveModules; }
};

// Device whose four getters hand out leaves it holds itself; a test may reset one of them to null
// before numbering to leave a gap.
class TestDevice : public IDevice {
 public:
  TestDevice() { ++g_liveModules; }
  ~TestDevice() override { --g_liveModules; }

  VN::RCPtr<IVersions> GetVersions() override { return versions; }
  VN::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override { return standardProperties; }
  VN::RCPtr<IAudioStatus> GetAudioStatus() override { return audioStatus; }
  VN::RCPtr<IHostControl> GetHostControl() override { return hostControl; }

  VN::RCPtr<IVersions> versions = new TestLeaf<IVersions>;
  VN::RCPtr<IDriverStandardProperties> standardProperties = new TestLeaf<IDriverStandardProperties>;
  VN::RCPtr<IAudioStatus> audioStatus = new TestLeaf<IAudioStatus>;
  VN::RCPtr<IHostControl> hostControl = new TestLeaf<IHostControl>;
};

// Keeps values by id and records what goes out (SetParamValueChild stands for
// the broker or the driver) and what it notifies.
class TestRoot : public IRootModule {
 public:
  // The offline flag goes to IRootModule, which decides from it whether sets and gets go out or
  // stay in the cache.
  explicit TestRoot(bool offline = false) : IRootModule(offline) { ++g_liveModules; }
  ~TestRoot() override { --g_liveModules; }

  void NotifyParamValue(int id, const VN::Variant &value) override { notified.emplace_back(id, value); }
  VN::RCPtr<IDevice> GetDevice() override { return device; }
  // Records each outgoing write and answers sendResult, so a test can make the far side accept
  // (0), answer some other number (5) or refuse (E_FAIL).
  int SetParamValueChild(int id, const VN::Variant &value) override {
    sent.emplace_back(id, value);
    return sendResult;
  }
  // Logs each child read in childReads (mutable because the method is const), then answers from
  // the same map UpdateParamValue fills.
  VN::Variant GetParamValueChild(int id) const override {
    childReads.push_back(id);
    return GetStoredParamValue(id);
  }
  int UpdateParamValue(int id, const VN::Variant &value) override {
    // Unsigned subtraction puts ids on both sides of the range out with one compare: with the
    // first id 100, id 99 wraps to 0xFFFFFFFF and id 114 gives slot 14, and the leaf test expects
    // both to be refused.
    const unsigned slot = static_cast<unsigned>(id) - static_cast<unsigned>(GetFirstParamID());
    if (slot >= static_cast<unsigned>(kParamCount)) return -1;
    stored[id] = value;
    return 0;
  }
  // Ids never stored answer an empty Variant, which the request test expects for the gaps between
  // stored ids.
  VN::Variant GetStoredParamValue(int id) const override {
    const auto found = stored.find(id);
    return found == stored.end() ? VN::Variant() : found->second;
  }

  VN::RCPtr<TestDevice> device = new TestDevice;
  std::vector<std::pair<int, VN::Variant>> notified;
  std::vector<std::pair<int, VN::Variant>> sent;
  mutable std::vector<int> childReads;
  std::map<int, VN::Variant> stored;
  int sendResult = 0;
};

VN::Variant Int(int v) {
  VN::Variant value;
  value.SetInt32(v);
  return value;
}

bool IsInt(const VN::Variant &value, int v) {
  // Checks the type as well, so an empty value whose GetInt32 happens to return the same number
  // does not pass.
  return value.GetType() == VN::VariantBlock::kInt32 && value.GetInt32() == v;
}
bool IsEmpty(const VN::Variant &value) { return value.GetType() == VN::VariantBlock::kEmpty; }

// Ids exist only after SetFirstParamID has run on the root, so every routing test builds its tree
// through here; the third argument is 0.
VN::RCPtr<TestRoot> NumberedTree(int first, bool offline = false) {
  VN::RCPtr<TestRoot> root = new TestRoot(offline);
  root->SetFirstParamID(nullptr, first, 0);
  return root;
}

// The root keeps the first id and the third value it was given, and the device starts at the same
// first id with 0. The leaves follow back to back, 14 ids in all, for a positive, zero and
// negative start.
TEST(ParameterModules, TheRootNumbersTheWholeTree) {
  for (const int first : {0, 100, -50}) {
    SCOPED_TRACE(first);
    VN::RCPtr<TestRoot> root = new TestRoot;
    root->SetFirstParamID(nullptr, first, 7);
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(root->GetFirstParamID(), first);
    EXPECT_EQ(root->GetThirdValue(), 7);

    TestDevice &device = *root->device;
    EXPECT_EQ(device.GetParent(), root.Get());
    EXPECT_EQ(device.GetFirstParamID(), first);
    EXPECT_EQ(device.GetThirdValue(), 0);

    // Each offset is the sum of the counts before it: 0, 0+2=2, 2+7=9, 9+2=11, and 11+3 ends at
    // 14.
    const struct {
      LParameterizedModule *leaf;
      int offset;
      int count;
    } leaves[] = {{device.versions.Get(), 0, 2},
                  {device.standardProperties.Get(), 2, 7},
                  {device.audioStatus.Get(), 9, 2},
                  {device.hostControl.Get(), 11, 3}};
    for (const auto &l : leaves) {
      EXPECT_EQ(l.leaf->GetParent(), &device);
      EXPECT_EQ(l.leaf->GetFirstParamID(), first + l.offset);
      EXPECT_EQ(l.leaf->GetOwnParamCount(), l.count);
      EXPECT_EQ(l.leaf->GetThirdValue(), 0);
    }
  }
}

TEST(ParameterModules, EveryIdReachesTheModuleThatOwnsIt) {
  // INT_MIN + 1 makes the probes at -3 to -1 wrap to the top of the int range, checking that
  // routing does not depend on ids growing upward.
  for (const int first : {0, 100, INT_MIN + 1}) {
    SCOPED_TRACE(first);
    VN::RCPtr<TestRoot> root = NumberedTree(first);
    const TestDevice &device = *root->device;
    std::map<int, LParameterizedModule *> owners;
    for (int d = 0; d <= 1; ++d) owners[d] = device.versions.Get();
    for (int d = 2; d <= 8; ++d) owners[d] = device.standardProperties.Get();
    for (int d = 9; d <= 10; ++d) owners[d] = device.audioStatus.Get();
    for (int d = 11; d <= 13; ++d) owners[d] = device.hostControl.Get();

    for (int d = -3; d <= 15; ++d) {
      SCOPED_TRACE(d);
      // Added as unsigned so the wrap is defined: with first = INT_MIN + 1 and d = -3 the id is
      // INT_MAX - 1, not a signed overflow.
      const int id = static_cast<int>(static_cast<unsigned>(first) + static_cast<unsigned>(d));
      const auto found = owners.find(d);
      LParameterizedModule *owner = found == owners.end() ? nullptr : found->second;
      EXPECT_EQ(root->GetParamModule(id).Get(), owner);
      EXPECT_EQ(root->GetConstParamModule(id).Get(), owner);
    }
    for (const int id : {INT_MIN, INT_MAX, int{ParamIdAttachedState}, int{ParamIdLatencies}}) {
      // The unsigned distance from first is below 14 only for ids inside the numbered range, which
      // the loop above has already checked against their owners.
      if (static_cast<unsigned>(id) - static_cast<unsigned>(first) < 14u) continue;
      EXPECT_FALSE(root->GetParamModule(id)) << id;
    }
  }
}

// Host control is removed before numbering, so its three ids stay unowned while audio status keeps
// its own. A set to an unowned id fails with E_FAIL and never reaches SetParamValueChild.
TEST(ParameterModules, ADeviceWithoutALeafOwnsNothingInItsRange) {
  VN::RCPtr<TestRoot> root = new TestRoot;
  root->device->hostControl = VN::RCPtr<IHostControl>();
  root->SetFirstParamID(nullptr, 0, 0);
  for (const int id : {ParamIdASIOMonitor, ParamIdLLMEnabled, ParamIdLLMOn}) EXPECT_FALSE(root->GetParamModule(id));
  EXPECT_EQ(root->GetParamModule(ParamIdStreaming).Get(), root->device->audioStatus.Get());
  EXPECT_EQ(root->SetParamValue(ParamIdASIOMonitor, Int(1)), E_FAIL);
  EXPECT_TRUE(root->sent.empty());
}

// Calls made on a leaf reach the root unchanged. The set returns the root's answer 5 as it is, a
// get is one child read, and stored values reach the root's map. Id 114 falls past the range and
// gets the root's -1.
TEST(ParameterModules, ReadsAndWritesIssuedAtALeafClimbToTheRoot) {
  VN::RCPtr<TestRoot> root = NumberedTree(100);
  LParameterizedModule &leaf = *root->device->standardProperties;
  root->stored[103] = Int(256);
  root->sendResult = 5;

  EXPECT_EQ(leaf.SetParamValueLocal(103, Int(512)), 5);
  ASSERT_EQ(root->sent.size(), 1u);
  EXPECT_EQ(root->sent[0].first, 103);
  EXPECT_TRUE(IsInt(root->sent[0].second, 512));

  EXPECT_TRUE(IsInt(leaf.GetParamValueLocal(103), 256));
  EXPECT_EQ(root->childReads, std::vector<int>{103});
  EXPECT_EQ(leaf.UpdateParamValue(104, Int(3)), 0);
  EXPECT_TRUE(IsInt(leaf.GetStoredParamValue(104), 3));
  EXPECT_EQ(leaf.UpdateParamValue(114, Int(3)), -1);
}

TEST(ParameterModules, AModuleWithoutAParentAnswersTheBaseDefaults) {
  // With no parent the base answers its defaults: the module owns every id itself, sets give -1,
  // UpdateParamValue gives E_FAIL and every get is empty; `hold` keeps the one counted reference.
  TestLeaf<IVersions> *orphan = new TestLeaf<IVersions>;
  VN::RCPtr<IVersions> hold(orphan);
  EXPECT_EQ(orphan->GetParamModule(0).Get(), orphan);
  EXPECT_EQ(orphan->SetParamValueLocal(0, Int(1)), -1);
  EXPECT_EQ(orphan->SetParamValueChild(0, Int(1)), -1);
  EXPECT_EQ(orphan->UpdateParamValue(0, Int(1)), E_FAIL);
  EXPECT_TRUE(IsEmpty(orphan->GetParamValueLocal(0)));
  EXPECT_TRUE(IsEmpty(orphan->GetParamValueChild(0)));
  EXPECT_TRUE(IsEmpty(orphan->GetStoredParamValue(0)));
}

// Online, a set goes out first and the cache takes the value only when the answer is 0. A refused
// write is still sent, so the send count grows to 2 while the cache keeps 512.
TEST(ParameterModules, OnlineSetsGoOutThenFollowInTheCache) {
  VN::RCPtr<TestRoot> root = NumberedTree(0);

  EXPECT_EQ(root->SetParamValue(ParamIdBufferSize, Int(512)), 0);
  ASSERT_EQ(root->sent.size(), 1u);
  EXPECT_TRUE(IsInt(root->stored[ParamIdBufferSize], 512));

  // A refused write leaves the cache as it was.
  root->sendResult = E_FAIL;
  EXPECT_EQ(root->SetParamValue(ParamIdBufferSize, Int(1024)), E_FAIL);
  EXPECT_EQ(root->sent.size(), 2u);
  EXPECT_TRUE(IsInt(root->stored[ParamIdBufferSize], 512));

  // Ids no module owns go nowhere.
  root->sendResult = 0;
  // An id past the range, one below it and ParamIdAttachedState each fail with no send and no
  // notification.
  for (const int id : {kParamCount, -1, int{ParamIdAttachedState}}) EXPECT_EQ(root->SetParamValue(id, Int(1)), E_FAIL);
  EXPECT_EQ(root->sent.size(), 2u);
  EXPECT_TRUE(root->notified.empty());
}

// Offline, a set is stored with no send and returns 0, while an unowned id returns -1 and is not
// stored; a get answers from the cache without a child read.
TEST(ParameterModules, OfflineSetsAndGetsStayInTheCache) {
  VN::RCPtr<TestRoot> root = NumberedTree(0, true);
  EXPECT_TRUE(root->IsOffline());
  EXPECT_EQ(root->SetParamValue(ParamIdSampleRate, Int(48000)), 0);
  EXPECT_EQ(root->SetParamValue(kParamCount, Int(1)), -1);
  EXPECT_TRUE(root->sent.empty());
  EXPECT_EQ(root->stored.count(kParamCount), 0u);

  EXPECT_TRUE(IsInt(root->GetParamValue(ParamIdSampleRate), 48000));
  EXPECT_TRUE(root->childReads.empty());
}

// Online, a get reads the owner once, and an unowned id answers empty without a read. After
// SetOffline the same get comes from the cache and the read count stays 1.
TEST(ParameterModules, OnlineGetsAskTheOwnerAndOfflineFlagSticks) {
  VN::RCPtr<TestRoot> root = NumberedTree(0);
  root->stored[ParamIdClockSource] = Int(2);
  EXPECT_TRUE(IsInt(root->GetParamValue(ParamIdClockSource), 2));
  EXPECT_EQ(root->childReads, std::vector<int>{ParamIdClockSource});
  EXPECT_TRUE(IsEmpty(root->GetParamValue(kParamCount)));
  EXPECT_EQ(root->childReads.size(), 1u);

  root->SetOffline();
  EXPECT_TRUE(IsInt(root->GetParamValue(ParamIdClockSource), 2));
  EXPECT_EQ(root->childReads.size(), 1u);
}

// A request notifies each id from `first` for `count` ids in order, with the stored value or an
// empty one, owned or not. Counts of 0 or below notify nothing and still return 0.
TEST(ParameterModules, ARequestNotifiesEachIdOfTheRangeInOrder) {
  VN::RCPtr<TestRoot> root = NumberedTree(0);
  root->stored[0] = Int(10);
  root->stored[2] = Int(12);
  EXPECT_EQ(root->RequestParamValues(-1, 4), 0);
  ASSERT_EQ(root->notified.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(root->notified[i].first, i - 1);
  EXPECT_TRUE(IsEmpty(root->notified[0].second));
  EXPECT_TRUE(IsInt(root->notified[1].second, 10));
  EXPECT_TRUE(IsEmpty(root->notified[2].second));
  EXPECT_TRUE(IsInt(root->notified[3].second, 12));

  root->notified.clear();
  EXPECT_EQ(root->RequestParamValues(3, 0), 0);
  EXPECT_EQ(root->RequestParamValues(3, -5), 0);
  EXPECT_TRUE(root->notified.empty());

  // A range past the largest id ends there.
  EXPECT_EQ(root->RequestParamValues(INT_MAX - 1, 5), 0);
  ASSERT_EQ(root->notified.size(), 2u);
  EXPECT_EQ(root->notified[1].first, INT_MAX);
}

// Six live modules (root, device, four leaves) while a leaf is also held outside the tree; once
// the root and that leaf reference leave scope, none remain.
TEST(ParameterModules, TheTreeGoesWithItsRoot) {
  {
    VN::RCPtr<TestRoot> root = NumberedTree(0);
    VN::RCPtr<LParameterizedModule> owner = root->GetParamModule(ParamIdLLMOn);
    EXPECT_EQ(g_liveModules, 6);
  }
  EXPECT_EQ(g_liveModules, 0);
}

}  // namespace
