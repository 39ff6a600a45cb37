/*
 * Tests the shared renderer logic through a renderer that records the drawing calls it receives.
 * The tests cover the context stack kept by RenderStart and RenderFinish, and the default state.
 * They also cover translations and clips that save state and are undone by PopState, stencil
 * hand-over, and the CAutoClip scope. Each test runs inside one started 200 by 100 context. The
 * factory tests need no fixture.
 */
#include "Renderer/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectBase/Exception.h"
#include "ExceptionText.h"
#include "RecordingRenderer.h"

namespace {

using VN::CAutoClip;
using VN::ClipSpec;
using VN::LRenderContextInfo;
using VN::LStencil;
using VN::PointT;
using VN::RCPtr;
using VN::RectT;
using VN::Testing::RecordingRenderer;
using Calls = std::vector<std::string>;

using VN::Testing::ExceptionText;

class RendererTest : public testing::Test {
 protected:
  // Starts the fixture's context, then drains the recorded calls so that each test's call lists
  // hold only its own calls.
  void SetUp() override {
    renderer->InitRenderContextInfo(RectT<LONG>(0, 0, 200, 100), nullptr, FALSE, context);
    renderer->RenderStart(context);
    renderer->TakeCalls();
  }
  // Finishes the context SetUp started, so every test must leave that context on top.
  void TearDown() override { renderer->RenderFinish(context); }

  VN::RenderState &State() { return context->state; }

  RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
  RCPtr<LRenderContextInfo> context;
};

TEST_F(RendererTest, TheContextStackRefusesNullReenteredAndMismatchedContexts) {
  RCPtr<LRenderContextInfo> second;
  renderer->InitRenderContextInfo(RectT<LONG>(0, 0, 10, 10), nullptr, FALSE, second);
  // A null context is refused before anything is pushed.
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { renderer->RenderStart(RCPtr<LRenderContextInfo>()); }),
            "Runtime Error : Render context is NULL : VN::LRenderer::RenderStart : Renderer\\Renderer : Line 233");
  renderer->RenderStart(second);
  EXPECT_EQ(renderer->GetCurrentContext(), second);
  // The first context is on the stack but not current.
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { renderer->RenderStart(context); }),
            "Runtime Error : Render context reentered. : VN::LRenderer::RenderStart : Renderer\\Renderer : Line 239");
  // Finishing a context that is not on top throws and leaves the stack as it was.
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { renderer->RenderFinish(context); }),
            "Runtime Error : RenderFinish context does not match RenderStart context : "
            "VN::LRenderer::RenderFinish : Renderer\\Renderer : Line 252");
  EXPECT_EQ(renderer->GetCurrentContext(), second);  // nothing was popped
  renderer->RenderFinish(second);
  // Once the second context is finished, the first is current again, and later calls such as
  // SetViewport apply to it.
  EXPECT_EQ(renderer->GetCurrentContext(), context);
  renderer->SetViewport(RectT<LONG>(1, 2, 3, 4));
  EXPECT_EQ(context->viewport, RectT<LONG>(1, 2, 3, 4));
}

// The default clip is a square centred on the origin whose side is twice the size of its corner's
// offset. It has full opacity and no stencil.
TEST_F(RendererTest, TheDefaultStateClipsAtTheWidenedSinglePrecisionBounds) {
  EXPECT_EQ(State().clip,
            RectT<double>(-5000000136282112.0, -5000000136282112.0, 10000000272564224.0, 10000000272564224.0));
  EXPECT_EQ(State().origin, PointT<double>(0, 0));
  EXPECT_EQ(State().opacity, 1.0f);
  EXPECT_FALSE(State().stencilActive);
  EXPECT_FALSE(State().stencil);
}

TEST_F(RendererTest, PushTranslationRoundsAndNeedsASavedState) {
  renderer->PushTranslation(PointT<double>(2.5, -2.5));  // nothing saved: nothing happens
  EXPECT_EQ(renderer->TakeCalls(), Calls{});
  EXPECT_EQ(State().origin, PointT<double>(0, 0));

  renderer->SetClipRect(RectT<double>(0, 0, 50, 40));
  renderer->PushState();
  // 2.5 rounds to 3 and -2.5 to -3. The clip moves by minus the new origin, so (0, 0) becomes (-3,
  // 3).
  renderer->PushTranslation(PointT<double>(2.5, -2.5));
  EXPECT_EQ(renderer->TakeCalls(), (Calls{"SetClipRect 0,0,50,40", "Translate 3,-3"}));
  EXPECT_EQ(State().origin, PointT<double>(3, -3));
  EXPECT_EQ(State().clip, RectT<double>(-3, 3, 50, 40));  // the same place in window terms
  renderer->PopState();
  // The pop undoes the translation first, then restores the clip and clears the stencil, in that
  // order.
  EXPECT_EQ(renderer->TakeCalls(), (Calls{"Translate -3,3", "SetClipRect 0,0,50,40", "SetStencil none"}));
  // PushTranslation saved a state of its own, so a second pop is needed to undo the explicit
  // PushState.
  renderer->PopState();
  EXPECT_EQ(State().origin, PointT<double>(0, 0));
  EXPECT_EQ(State().clip, RectT<double>(0, 0, 50, 40));
}

TEST_F(RendererTest, PushClipSnapsClipsAndPopStateUndoesThroughTheVirtualSlots) {
  renderer->SetClipRect(RectT<double>(0, 0, 100, 80));
  renderer->TakeCalls();
  // Relative: the clip meets the rectangle and the current clip, is snapped
  // and then moved into the rectangle's coordinates.
  renderer->PushClip(RectT<double>(10.4, 20.6, 30, 30), RectT<double>(0, 0, 35.5, 200), RCPtr<LStencil>(), true);
  // The rectangle spans x 10.4 to 40.4 and the other spans 0 to 35.5, so their meeting is 10.4,
  // 20.6, 25.1, 30. This snaps to 10, 20, 25, 30. The rounded corner (10, 21) becomes the
  // translation, which moves the clip to (0, -1).
  EXPECT_EQ(renderer->TakeCalls(), (Calls{"SetClipRect 10,20,25,30", "Translate 10,21"}));
  EXPECT_EQ(State().clip, RectT<double>(0, -1, 25, 30));
  // Absolute: the offset is taken from the current origin.
  renderer->PushClip(RectT<double>(15, 25, 5, 5), RectT<double>(1, 1, 3, 3), RCPtr<LStencil>(), false);
  // The translation is the rectangle's corner less the current origin: 15 - 10 and 25 - 21.
  EXPECT_EQ(renderer->TakeCalls(), (Calls{"SetClipRect 1,1,3,3", "Translate 5,4"}));
  renderer->PopState();
  renderer->PopState();
  // The pops run in reverse order, and each undoes its translation before restoring its clip and
  // clearing the stencil.
  EXPECT_EQ(renderer->TakeCalls(), (Calls{"Translate -5,-4", "SetClipRect 0,-1,25,30", "SetStencil none",
                                          "Translate -10,-21", "SetClipRect 0,0,100,80", "SetStencil none"}));
  EXPECT_EQ(State().origin, PointT<double>(0, 0));
}

TEST_F(RendererTest, ARelativeClipThatMissesItsRectangleSnapsToAPositiveSize) {
  const RectT<double> previous(0, 0, 10, 10);
  renderer->SetClipRect(previous);
  renderer->TakeCalls();
  renderer->PushClip(RectT<double>(20, 0, 5, 5), RectT<double>(20, 0, 5, 5), RCPtr<LStencil>(), true);
  // Intersected with the clip the width is 10 - 20 = -10: the snap moves x
  // left by it and makes it positive.
  EXPECT_EQ(renderer->TakeCalls(), (Calls{"SetClipRect 10,0,10,5", "Translate 20,0"}));
  renderer->PopState();
  // Popping restores the exact previous clip, not a snapped one.
  EXPECT_EQ(State().clip, previous);
}

TEST_F(RendererTest, StencilsAreInstalledOnceAndReplacedByFreshOnesWhileActive) {
  const RCPtr<LStencil> stencil = LStencil::Create(8, 6);
  EXPECT_EQ(stencil->GetRect(), RectT<LONG>(0, 0, 8, 6));
  // With no stencil active, the one passed in is installed itself and marked active.
  renderer->PushClip(RectT<double>(0, 0, 8, 6), RectT<double>(0, 0, 8, 6), stencil, true);
  EXPECT_EQ(State().stencil, stencil);
  EXPECT_TRUE(State().stencilActive);
  // While a stencil is active, a push installs a new stencil with the same rectangle rather than
  // the one passed in.
  renderer->PushClip(RectT<double>(0, 0, 8, 6), RectT<double>(0, 0, 8, 6), stencil, true);
  ASSERT_TRUE(State().stencil);
  EXPECT_FALSE(State().stencil == stencil);
  EXPECT_EQ(State().stencil->GetRect(), RectT<LONG>(0, 0, 8, 6));
  renderer->PopState();
  // Each pop brings back the stencil of the state beneath it.
  EXPECT_EQ(State().stencil, stencil);
  renderer->PopState();
  EXPECT_FALSE(State().stencil);
  EXPECT_FALSE(State().stencilActive);
  // After all pops the renderer keeps no reference, so only the test's own reference remains.
  EXPECT_EQ(stencil->GetRefCount(), 1);
}

TEST_F(RendererTest, TheClipScopePairsEachPushWithOnePop) {
  const RCPtr<VN::LRenderer> base = renderer;
  // The translation flavour needs a saved state to act at all.
  renderer->PushState();
  {
    // The translation (1.5, 0) rounds to (2, 0).
    CAutoClip translation(base, ClipSpec{ClipSpec::kTranslation, {}, {}, {}, false, PointT<double>(1.5, 0)});
    State().opacity *= 0.5f;
    EXPECT_EQ(State().origin, PointT<double>(2, 0));
  }
  // The scope's pop also restores the opacity changed inside it.
  EXPECT_EQ(State().opacity, 1.0f);
  EXPECT_EQ(State().origin, PointT<double>(0, 0));
  {
    // The rectangle form moves the origin to the rectangle's corner.
    CAutoClip clip(base, RectT<double>(4, 4, 2, 2), RCPtr<LStencil>());
    EXPECT_EQ(State().origin, PointT<double>(4, 4));
  }
  EXPECT_EQ(State().origin, PointT<double>(0, 0));
  const LONG references = base->GetRefCount();
  // Flavour 3 is unknown, so the constructor throws before it pushes anything.
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { CAutoClip bad(base, ClipSpec{3, {}, {}, {}, false, {}}); }),
            "Runtime Error : Unknown PushClip flavor : VN::CAutoClip::CAutoClip : Renderer\\Renderer : Line 406");
  // The unchanged count shows that the failed scope holds no reference to the renderer.
  EXPECT_EQ(base->GetRefCount(), references);
  // Only the explicit PushState remains saved.
  EXPECT_EQ(context->savedStates.size(), 1u);
  renderer->PopState();
}

TEST(RendererCreate, GdiPlusAndThePlaceholderAreMadeAndOtherTypesAreADomainError) {
  // Codes 3 and -1 both fall to the default case.
  for (LONG type : {3, -1})
    EXPECT_EQ(ExceptionText<std::domain_error>([&] { VN::LRenderer::Create(type, nullptr); }),
              "Domain Error : VN::LRenderer::Create : Renderer\\Renderer : Line 116")
        << type;
  // Each built renderer reports the type code it was made for.
  for (LONG type : {VN::LRenderer::kGdiPlus, VN::LRenderer::kDirect3D9})
    EXPECT_EQ(VN::LRenderer::Create(type, nullptr)->GetType(), type);
}

// The Null display driver has no OpenGL: type 0 fails where the pixel format
// is chosen, and no other renderer stands in.
TEST(RendererCreate, OpenGLFailsWithoutFallbackWhereThereIsNoOpenGL) {
  EXPECT_EQ(ExceptionText<std::runtime_error>([&] { VN::LRenderer::Create(VN::LRenderer::kOpenGL, nullptr); }),
            "Runtime Error : VN::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 146");
}

}  // namespace
