// The parameter pools: a released parameter's block is the next one given
// out, last freed first; a derived class's object bypasses the pool; a pool
// grows to the most parameters alive at once and gives nothing back; and
// each thread keeps its own lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "ControlBase/Control/ConditionsParam.h"
#include "ControlBase/Input/InputParams.h"

namespace {

using namespace VN;

RCPtr<LMouseButtonParam> Click(LONG x) {
  return LMouseButtonParam::Create(LMouseButtonParam::kLeft, PointT<LONG>(x, 2), 8, false, 1);
}

// The pool's counts, compared as one value.
struct PoolCounts {
  LONG blocks, free;
  bool operator==(const PoolCounts &o) const { return blocks == o.blocks && free == o.free; }
};
template <class T>
PoolCounts CountsOf() {
  return {T::Pool().GetBlockCount(), T::Pool().GetFreeCount()};
}

TEST(InputParamTest, AReleasedBlockIsTheNextOneGivenOut) {
  const LMouseButtonParam *first = Click(1).Get();
  RCPtr<LMouseButtonParam> again = Click(2);
  EXPECT_EQ(again.Get(), first);
  EXPECT_EQ(again->point.x, 2);
  EXPECT_EQ(again->modifiers, 8u);
  EXPECT_EQ(again->buttonState, 1u);
}

TEST(InputParamTest, BlocksComeBackInReverseOrderOfFreeing) {
  std::vector<RCPtr<LValueParam>> alive;
  for (int i = 0; i < 3; ++i) alive.push_back(LValueParam::Create(i / 2.0, i));
  std::vector<const LValueParam *> freed;
  for (auto &param : alive) {
    freed.push_back(param.Get());
    param.Reset();
  }
  std::reverse(freed.begin(), freed.end());
  std::vector<const LValueParam *> taken;
  for (auto &param : alive) {
    param = LValueParam::Create(0, 0);
    taken.push_back(param.Get());
  }
  EXPECT_EQ(taken, freed);
}

// Larger than its pooled base: a heap block of its own, so the pool's lists
// stay as they were (the address-sanitizer tree catches a wrong release).
class TaggedClick : public LMouseButtonParam {
 public:
  static RCPtr<TaggedClick> Create(double tag) { return RCPtr<TaggedClick>(new TaggedClick(tag)); }
  double tag;

 private:
  explicit TaggedClick(double value)
      : LMouseButtonParam(LMouseButtonParam::kRight, PointT<LONG>(), 0, true, 4), tag(value) {}
};

TEST(InputParamTest, ADerivedClassBypassesThePool) {
  const PoolCounts before = CountsOf<LMouseButtonParam>();
  {
    RCPtr<TaggedClick> derived = TaggedClick::Create(0.5);
    EXPECT_EQ(derived->tag, 0.5);
    EXPECT_TRUE(derived->doubleClick);
    EXPECT_TRUE(CountsOf<LMouseButtonParam>() == before);
  }
  EXPECT_TRUE(CountsOf<LMouseButtonParam>() == before);
}

TEST(InputParamTest, APoolGrowsToTheMostAliveAndKeepsItsBlocks) {
  auto &pool = LMouseButtonParam::Pool();
  // Nothing is alive between tests: every block is on the free list.
  ASSERT_EQ(pool.GetFreeCount(), pool.GetBlockCount());
  const LONG expected = std::max<LONG>(pool.GetBlockCount(), 100);
  std::vector<RCPtr<LMouseButtonParam>> alive;
  for (LONG i = 0; i < 100; ++i) alive.push_back(Click(i));
  EXPECT_EQ(pool.GetBlockCount(), expected);
  EXPECT_EQ(pool.GetFreeCount(), expected - 100);
  std::vector<const LMouseButtonParam *> blocks;
  for (const auto &param : alive) blocks.push_back(param.Get());
  alive.clear();
  EXPECT_EQ(pool.GetBlockCount(), expected);
  EXPECT_EQ(pool.GetFreeCount(), expected);
  // The same blocks serve the next hundred: nothing went back to the heap.
  for (LONG i = 0; i < 100; ++i) alive.push_back(Click(i));
  for (const auto &param : alive) EXPECT_NE(std::find(blocks.begin(), blocks.end(), param.Get()), blocks.end());
}

// Every pooled class takes its own pool; the conditions parameter too.
TEST(InputParamTest, EachPooledClassHasItsOwnPool) {
  const PoolCounts moves = CountsOf<LPointWithModifiersParam>();
  const PoolCounts wheels = CountsOf<LMouseWheelParam>();
  RCPtr<LMouseWheelParam> wheel = LMouseWheelParam::Create(PointT<LONG>(5, 6), 0x40, LMouseWheelParam::kRightward);
  RCPtr<LConditionsParam> conditions = LConditionsParam::Create(0x400, 0xC00);
  RCPtr<LMenuActivationParam> menu = LMenuActivationParam::Create(ConstRCPtr<LMenuDescriptor>(), -3);
  EXPECT_TRUE(CountsOf<LPointWithModifiersParam>() == moves);
  EXPECT_EQ(CountsOf<LMouseWheelParam>().blocks - CountsOf<LMouseWheelParam>().free,
            wheels.blocks - wheels.free + 1);
  EXPECT_EQ(wheel->direction, LMouseWheelParam::kRightward);
  EXPECT_EQ(conditions->newConditions, 0xC00u);
  EXPECT_EQ(menu->value, -3);
  EXPECT_GE(LConditionsParam::Pool().GetBlockCount(), 1);
}

// A parameter made on one thread and released on another: its block joins
// the releasing thread's list, serves that thread's next parameter, and goes
// back to the heap when that thread exits (the sanitizer trees catch a leak
// or a double release; the main thread's pool is not touched).
TEST(InputParamTest, AParameterReleasedOnAnotherThreadServesThatThread) {
  const PoolCounts mainBefore = CountsOf<LMouseButtonParam>();
  RCPtr<LMouseButtonParam> handedOver;
  std::thread([&] { handedOver = Click(7); }).join();
  const LMouseButtonParam *block = handedOver.Get();
  PoolCounts afterRelease{}, afterReuse{};
  const LMouseButtonParam *reused = nullptr;
  std::thread([&] {
    handedOver.Reset();
    afterRelease = CountsOf<LMouseButtonParam>();
    RCPtr<LMouseButtonParam> next = Click(8);
    reused = next.Get();
    afterReuse = CountsOf<LMouseButtonParam>();
    EXPECT_EQ(next->point.x, 8);
  }).join();
  EXPECT_TRUE((afterRelease == PoolCounts{0, 1}));
  EXPECT_EQ(reused, block);
  EXPECT_TRUE((afterReuse == PoolCounts{0, 0}));
  EXPECT_TRUE(CountsOf<LMouseButtonParam>() == mainBefore);
}

TEST(InputParamTest, AKeyParameterKeepsItsCode) {
  RCPtr<LKeyParam> key = LKeyParam::Create(KeyCode::FromKey(VK_F5, true, false, KeyCode::kFlagCtrl), 1);
  EXPECT_EQ(key->keyCode.code, 0x21740000u);
  EXPECT_EQ(key->flag, 1);
  EXPECT_EQ(key->seenBy.GetCount(), 0);
}

}  // namespace
