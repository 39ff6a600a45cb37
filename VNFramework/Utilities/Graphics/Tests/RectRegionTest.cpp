/*
 * Tests RectRegion, a list of disjoint half-open edge rectangles whose nodes come from
 * RectNodePool. The checks cover list order and area, conversions to and from RectT, coalescing,
 * random operations against a pixel-set model, block versus heap nodes, and operations that fail
 * for lack of memory. The fixture requires the pool's live count to be zero before and after each
 * test, so every node must go back.
 */
#include "Utilities/Graphics/RectRegion.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "ObjectBase/Exception.h"
#include "Utilities/Storage/Array.h"

// The pool's heap nodes come from the nothrow operator new; a test can make
// it fail to see what the region does without memory.
namespace {
// Set by a test to make the nothrow new below fail. TearDown clears it, so no later test inherits
// it.
bool g_failNothrowNew = false;
}

// Returns null while the flag is set. A size of 0 becomes 1, so malloc still returns a distinct
// pointer.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  if (g_failNothrowNew) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
// The throwing form is replaced as well, so every node, however allocated, pairs malloc with the
// free in the deletes above.
void *operator new(std::size_t size) {
  if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

namespace {

using VN::EdgeRect;
using VN::RectNodePool;
using VN::RectRegion;
using VN::RectT;

// Lists the rectangles in the region's own list order, starting from First.
std::vector<EdgeRect> Rects(const RectRegion &region) {
  std::vector<EdgeRect> out;
  for (const VN::RectNode *n = region.First(); n != nullptr; n = n->next)
    out.push_back(EdgeRect{n->left, n->top, n->right, n->bottom});
  return out;
}

using Pixels = std::set<std::pair<LONG, LONG>>;

// Right and bottom are exclusive, so {0,0,2,1} covers the two pixels (0,0) and (1,0).
Pixels PixelsOf(const EdgeRect &r) {
  Pixels p;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) p.insert({x, y});
  return p;
}

// The rectangles are disjoint and cover exactly `model`.
void ExpectCovers(const RectRegion &region, const Pixels &model) {
  Pixels covered;
  for (const EdgeRect &r : Rects(region)) {
    // An empty rectangle left in the list counts as a failure.
    ASSERT_FALSE(r.IsEmpty());
    for (const auto &pixel : PixelsOf(r)) ASSERT_TRUE(covered.insert(pixel).second) << "overlap";
  }
  ASSERT_EQ(covered, model);
}

class RectRegionTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RectNodePool::LiveCount(), 0u); }
  void TearDown() override {
    g_failNothrowNew = false;
    EXPECT_EQ(RectNodePool::LiveCount(), 0u);
  }
};

TEST_F(RectRegionTest, TheListOrderAndAreaOfEachOperation) {
  {
    RectRegion region;
    region.AddRect({0, 0, 10, 10});
    region.AddRect({5, 5, 15, 15});
    // The newest rectangle goes first. The existing one is cut into the parts outside it: a left
    // piece (0,5,5,10), then the band above (0,0,10,5).
    EXPECT_EQ(Rects(region), (std::vector<EdgeRect>{{5, 5, 15, 15}, {0, 5, 5, 10}, {0, 0, 10, 5}}));
    // A rectangle of zero width adds nothing and returns null.
    EXPECT_EQ(region.AddRect({10, 0, 10, 5}), nullptr);
    EXPECT_EQ(region.GetCount(), 3);
    EdgeRect bounds;
    EXPECT_TRUE(region.GetBounds(bounds));
    EXPECT_EQ(bounds, (EdgeRect{0, 0, 15, 15}));
  }
  {
    RectRegion region, other;
    region.AddRect({0, 0, 10, 10});
    other.AddRect({5, 5, 20, 20});
    region.IntersectRegion(other);
    EXPECT_EQ(Rects(region), (std::vector<EdgeRect>{{5, 5, 10, 10}}));
  }
  const struct {
    EdgeRect a, b;
  } coalesced[] = {{{0, 0, 5, 10}, {5, 0, 10, 10}}, {{0, 0, 10, 5}, {0, 5, 10, 10}}};
  for (const auto &c : coalesced) {
    RectRegion region;
    region.AddRect(c.a);
    region.AddRect(c.b);
    region.Coalesce();
    EXPECT_EQ(Rects(region), (std::vector<EdgeRect>{{0, 0, 10, 10}}));
  }
  {
    RectRegion empty;
    EdgeRect bounds{1, 2, 3, 4};
    EXPECT_FALSE(empty.GetBounds(bounds));
    // On an empty region, GetBounds returns false and zeroes the output.
    EXPECT_EQ(bounds, EdgeRect{});
  }
}

TEST_F(RectRegionTest, IntersectionTestsOfEdgeAndFloatingRectangles) {
  RectRegion region;
  region.AddRect({0, 0, 10, 10});
  // The shared edge x = 10 does not count, because right is exclusive.
  EXPECT_FALSE(region.Intersects({10, 0, 20, 10}));
  EXPECT_TRUE(region.Intersects({9, 9, 20, 10}));
  EXPECT_FALSE(region.IntersectsRectT(RectT<double>(-30, -30, 20, 20), 0, 0));
  // The offsets move the rectangle to (-5,-5,15,15), which overlaps the region.
  EXPECT_TRUE(region.IntersectsRectT(RectT<double>(-30, -30, 20, 20), 25, 25));
  EXPECT_FALSE(region.IntersectsRectT(RectT<double>(3, 3, 0, 5), 0, 0));
  EXPECT_FALSE(region.IntersectsRectT(RectT<double>(9.6, 0, 5, 5), 0, 0));  // rounds to the touching edge
}

TEST_F(RectRegionTest, ConversionsInAndOut) {
  const struct {
    RectT<double> in;
    EdgeRect expected;
  } cases[] = {
      {{0.4, 0.6, 9.5, 2.4}, {0, 1, 10, 3}},
      {{-1.7, 0, 3, 3}, {-1, 0, 2, 3}},
  };
  for (const auto &c : cases) {
    RectRegion region;
    region.AddRectT(c.in);
    EXPECT_EQ(Rects(region), std::vector<EdgeRect>{c.expected}) << c.in.x;
  }
  RectRegion region;
  region.AddRect({2, 3, 7, 9});
  VN::Array<RectT<LONG>> out;
  out.Add(RectT<LONG>(9, 9, 9, 9));
  // EmitRects replaces the array's contents, dropping the entry added first. It writes origin and
  // size, so edges (2,3,7,9) become (2,3,5,6).
  region.EmitRects(out);
  ASSERT_EQ(out.GetCount(), 1);
  EXPECT_EQ(*out.GetAt(0), RectT<LONG>(2, 3, 5, 6));
  // Shifts every edge: (2,3,7,9) moved by (-2,1) gives (0,4,5,10).
  region.Offset(-2, 1);
  EXPECT_EQ(Rects(region), std::vector<EdgeRect>{(EdgeRect{0, 4, 5, 10})});
  RectRegion copy;
  copy.AddRect({100, 100, 101, 101});
  region.AddRect({50, 50, 51, 51});
  copy.AppendRegion(region);  // copies go to the front in reverse order, uncut
  EXPECT_EQ(Rects(copy), (std::vector<EdgeRect>{{0, 4, 5, 10}, {50, 50, 51, 51}, {100, 100, 101, 101}}));
}

// The fixed seed makes any failure repeat. Adding is twice as likely as each other step. The pixel
// model follows every step, and the region must match it after each one.
TEST_F(RectRegionTest, RandomOperationsAlwaysCoverTheModelWithDisjointRectangles) {
  std::mt19937 random(20261213);
  auto randomRect = [&random] {
    std::uniform_int_distribution<LONG> coordinate(-4, 28);
    LONG a = coordinate(random), b = coordinate(random), c = coordinate(random), d = coordinate(random);
    return EdgeRect{std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d)};
  };
  for (int round = 0; round < 25; ++round) {
    RectRegion region;
    Pixels model;
    for (int step = 0; step < 30; ++step) {
      const EdgeRect r = randomRect();
      switch (random() % 5) {
        case 0:
        case 1:
          region.AddRect(r);
          for (const auto &p : PixelsOf(r)) model.insert(p);
          break;
        case 2:
          region.SubtractRect(r, nullptr);
          for (const auto &p : PixelsOf(r)) model.erase(p);
          break;
        case 3: {
          RectRegion other, collected;
          Pixels otherPixels, removed;
          for (int k = 0; k < 3; ++k) {
            const EdgeRect o = randomRect();
            other.AddRect(o);
            for (const auto &p : PixelsOf(o)) otherPixels.insert(p);
          }
          for (const auto &p : otherPixels)
            if (model.erase(p) != 0) removed.insert(p);
          if (random() % 2 == 0) {
            // ExtractRegion moves the part inside other into collected. IntersectRegion keeps only
            // that part, so the model becomes the removed pixels.
            region.ExtractRegion(other, collected);
            ExpectCovers(collected, removed);
          } else {
            region.IntersectRegion(other);
            model = removed;
          }
          break;
        }
        default:
          region.Coalesce();
          break;
      }
      ExpectCovers(region, model);
      // Stops at the first broken cover, so one fault does not cascade through the remaining
      // steps.
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(RectRegionTest, CoalesceMergesBandsAndColumns) {
  // A plus sign made of five pieces becomes its three bands.
  RectRegion region;
  region.AddRect({4, 0, 6, 4});
  region.AddRect({0, 4, 4, 6});
  region.AddRect({4, 4, 6, 6});
  region.AddRect({6, 4, 10, 6});
  region.AddRect({4, 6, 6, 10});
  region.Coalesce();
  EXPECT_EQ(Rects(region), (std::vector<EdgeRect>{{4, 0, 6, 4}, {0, 4, 10, 6}, {4, 6, 6, 10}}));
}

TEST_F(RectRegionTest, BeyondTheBlockNodesComeFromTheHeapAndFreedSlotsAreTakenAgain) {
  RectRegion region;
  // The block holds 512 nodes. Each add goes to the front of the list, so the last one added, with
  // left 511, ends up first.
  for (LONG i = 0; i < 512; ++i) ASSERT_TRUE(RectNodePool::IsBlockNode(region.AddRect({i, 0, i + 1, 1})));
  const VN::RectNode *fromHeap = region.AddRect({0, 5, 1, 6});
  EXPECT_FALSE(RectNodePool::IsBlockNode(fromHeap));
  region.SubtractRect({0, 5, 1, 6}, nullptr);  // back to the heap
  const VN::RectNode *slot = region.First();
  ASSERT_EQ(slot->left, 511);
  // Freeing that block node makes its slot the one the next add takes, ahead of the heap.
  region.SubtractRect({511, 0, 512, 1}, nullptr);
  EXPECT_EQ(region.AddRect({0, 7, 1, 8}), slot);
}

TEST_F(RectRegionTest, WithoutMemoryTheOperationsThrowAndKeepTheArea) {
  RectRegion region;
  Pixels model;
  for (LONG i = 0; i < 490; ++i) {
    region.AddRect({2 * i, 0, 2 * i + 1, 2});
    for (const auto &p : PixelsOf({2 * i, 0, 2 * i + 1, 2})) model.insert(p);
  }
  RectRegion other;
  // The 490 region nodes plus these two leave 20 block slots free.
  other.AddRect({0, 1, 2, 3});    // meets one rectangle: fits in the block's 20 free slots
  other.AddRect({2, 1, 30, 3});   // meets fourteen: needs more than the block has left
  g_failNothrowNew = true;
  // With the heap failing, each operation throws VN::Exception<std::bad_alloc> and leaves the
  // region's area unchanged.
  EXPECT_THROW(region.AddRect({0, 1, 30, 3}), VN::Exception<std::bad_alloc>);
  ExpectCovers(region, model);
  EXPECT_THROW(region.SubtractRect({0, 1, 30, 3}, nullptr), VN::Exception<std::bad_alloc>);
  ExpectCovers(region, model);
  EXPECT_THROW(region.IntersectRegion(other), VN::Exception<std::bad_alloc>);  // fails on its second piece
  ExpectCovers(region, model);
  EXPECT_THROW(region.AppendRegion(region), VN::Exception<std::bad_alloc>);
  ExpectCovers(region, model);

  // Bands that need cutting while the block is full: the area stays.
  g_failNothrowNew = false;
  region.Clear();
  other.Clear();
  RectRegion bands;
  bands.AddRect({0, 0, 10, 10});
  bands.AddRect({10, 5, 20, 15});
  // These 510 nodes plus the two in bands fill the 512-node block, so cutting the bands needs the
  // heap.
  for (LONG i = 0; i < 510; ++i) region.AddRect({i, 100, i + 1, 101});
  g_failNothrowNew = true;
  EXPECT_THROW(bands.Coalesce(), VN::Exception<std::bad_alloc>);
  Pixels bandPixels = PixelsOf({0, 0, 10, 10});
  for (const auto &p : PixelsOf({10, 5, 20, 15})) bandPixels.insert(p);
  ExpectCovers(bands, bandPixels);
}

}  // namespace
