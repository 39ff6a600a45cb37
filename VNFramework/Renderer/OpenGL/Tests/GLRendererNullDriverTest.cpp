// Renderer type 0 on a machine with the Null display driver, which has no
// OpenGL: the ChoosePixelFormat box and the Line 146 error, and no other
// renderer in its place.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ApplicationMachineTest.h"
#include "ExceptionText.h"
#include "Renderer/Renderer.h"

namespace {

using String = VN::StringT<WCHAR, char>;
using VN::RCPtr;

// The fixture adds nothing to its base; the display driver the tests below expect comes from the
// machine that base sets up.
class GLRendererNullDriverTest : public VN::Testing::ApplicationMachineTest {};

TEST_F(GLRendererNullDriverTest, TypeZeroShowsTheBoxAndThrowsWithoutFallback) {
  // The renderer's error box is built from these strings. Its text is the message followed
  // directly by the update-driver string, which is why that string starts with a space.
  RCPtr<VN::LStringTable> strings = VN::LStringTable::Create();
  strings->SetString(String(u"GL_ERROR_CAPTION"), String(u"OpenGL Error"));
  strings->SetString(String(u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT"), String(u"ChoosePixelFormat failed."));
  strings->SetString(String(u"GL_ERROR_UPDATE_DRIVER"), String(u" Update the driver."));
  // The fixture's application is released before the one carrying this string table is made.
  app = VN::RCPtr<VN::Testing::TestApplication>();
  app = VN::Testing::TestApplication::Create(VN::LControlFactory::Create(String(u"Test")), strings);
  // A tiny popup is enough: the renderer fails while choosing a pixel format, before it draws
  // anything.
  HWND hwnd = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  VN::RCPtr<VN::LRenderer> made;
  EXPECT_EQ(VN::Testing::ExceptionText<std::runtime_error>(
                [&] { made = VN::LRenderer::Create(VN::LRenderer::kOpenGL, hwnd); }),
            "Runtime Error : VN::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 146");
  // Create throws instead of handing back another renderer type, so nothing is assigned.
  EXPECT_FALSE(made);
  const std::vector<machine::MessageBoxRecord> boxes = machine().MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, 0u);
  // 0x30 is MB_ICONEXCLAMATION with the default OK button, and the box has no owner window.
  EXPECT_EQ(boxes[0].flags, 0x30u);
  EXPECT_EQ(boxes[0].caption, u"OpenGL Error");
  EXPECT_EQ(boxes[0].text, u"ChoosePixelFormat failed. Update the driver.");
  DestroyWindow(hwnd);
}

}  // namespace
