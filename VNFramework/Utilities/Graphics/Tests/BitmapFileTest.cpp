// Bitmaps from image files on a machine's drive: one object per file,
// whatever spelling of its path names it.
#include <gtest/gtest.h>

#include <machine/MachineTest.h>

#include <string>

#include "KitFiles.h"
#include "KitImages.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Storage/PathFunctions.h"

namespace {

using VN::LBitmap;
using VN::RCPtr;

class BitmapFileTest : public machine::MachineTest {
 protected:
  // Copies one of the kit's images into the machine.
  static void Install(const char *kitFile, const char16_t *path) {
    VN::Testing::CopyIntoMachine(std::string(FRAMEWORK_UI_TEST_IMAGES) + "/" + kitFile, path);
  }
};

TEST_F(BitmapFileTest, SpellingsOfOnePathGiveOneBitmap) {
  ASSERT_EQ(VN::EnsureFolder(u"C:\\Skins"), 0);
  Install("Tavra1.png", u"C:\\Skins\\Tavra1.png");
  RCPtr<LBitmap> bitmap = LBitmap::GetBitmap(u"C:\\Skins\\Tavra1.png");
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->GetPixelARGB(1, 2), VN::Testing::Tavra1Pixel(1, 2));
  for (const char16_t *spelling : {u"c:\\skins\\TAVRA1.PNG", u"C:\\Skins\\..\\Skins\\Tavra1.png", u"C:/Skins/Tavra1.png"})
    EXPECT_EQ(LBitmap::GetBitmap(spelling).Get(), bitmap.Get()) << std::u16string(spelling).size();

  // Neither a file nor a resource: nothing, and nothing cached.
  EXPECT_FALSE(LBitmap::GetBitmap(u"C:\\Skins\\Missing.png"));
  Install("Tile3.png", u"C:\\Skins\\Missing.png");
  RCPtr<LBitmap> late = LBitmap::GetBitmap(u"C:\\Skins\\Missing.png");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->GetWidth(), 3);
}

}  // namespace
