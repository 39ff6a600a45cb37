// The font-file registry over a machine's fonts folder: its DejaVu files,
// crafted files and collections, and files it must skip.
#include "Renderer/FontRenderer/FontFileInfo.h"

#include <corecrt_io.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ApplicationMachineTest.h"
#include "ExceptionText.h"
#include "FontFiles.h"
#include "Utilities/Storage/File.h"

namespace {

using fonttest::Collection;
using fonttest::Font;
using VN::LFont;
using VN::LFontFileInfo;
using VN::RCPtr;
using String = LFontFileInfo::String;

class FontFileInfoTest : public VN::Testing::ApplicationMachineTest {
 protected:
  void TearDown() override {
    LFontFileInfo::ClearRegistry();
    VN::Testing::ApplicationMachineTest::TearDown();
  }

  static void Install(const char16_t *name, const std::string &bytes) {
    VN::File file(String(u"C:\\Windows\\Fonts"), String(name), VN::File::kCreate | VN::File::kReadWrite);
    ASSERT_EQ(file.Write(bytes.data(), static_cast<DWORD>(bytes.size()), 0), static_cast<LONG>(bytes.size()));
  }

  static std::u16string PathOf(const char16_t *family, float size, LONG style) {
    const LONG id = LFontFileInfo::GetFileID(LFont::GetFont(String(family), size, style));
    return LFontFileInfo::GetPath(id).GetChars();
  }
};

TEST_F(FontFileInfoTest, FilesRegisterTheirFamiliesBySlotAndBadFilesNothing) {
  Install(u"TavraOne.ttf", Font({{3, 1033, 1, u"Tavra Sans"}, {3, 1033, 2, u"Regular"}}));
  Install(u"TavraSet.ttc", Collection({{{1, 0, 1, u"Tavra Mono"}, {1, 0, 2, u"BoLd"}},
                                       {{3, 1033, 1, u"Tavra Serif"}, {3, 1033, 2, u"Bold Oblique"}}}));
  const std::string cut = Font({{3, 1033, 1, u"Tavra Cut"}, {3, 1033, 2, u"Regular"}});
  Install(u"Cut.ttf", cut.substr(0, cut.size() - 4));
  std::string many = Collection({{{3, 1033, 1, u"Tavra Many"}, {3, 1033, 2, u"Regular"}}});
  many[8] = many[9] = many[10] = many[11] = '\xFF';
  Install(u"Many.ttc", many);
  // A file of 2 GiB: its length has no 32-bit value, so it cannot be read.
  {
    int fd = -1;
    ASSERT_EQ(_wsopen_s(&fd, u"C:\\Windows\\Fonts\\Large.ttf", _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYNO,
                        _S_IREAD | _S_IWRITE),
              0);
    const std::string large = Font({{3, 1033, 1, u"Tavra Large"}, {3, 1033, 2, u"Regular"}});
    ASSERT_EQ(_write(fd, large.data(), static_cast<unsigned>(large.size())), static_cast<int>(large.size()));
    ASSERT_EQ(_chsize(fd, 0x7FFFFFFF), 0);
    ASSERT_EQ(_lseek(fd, 0, SEEK_END), 0x7FFFFFFF);
    ASSERT_EQ(_write(fd, "x", 1), 1);
    _close(fd);
  }
  ASSERT_EQ(LFontFileInfo::ScanSystemFonts(), S_OK);

  app->fontFamily = String(u"DejaVu Sans");
  const std::u16string dejaVu = u"C:\\Windows\\Fonts\\DejaVuSans.ttf";
  EXPECT_EQ(PathOf(u"DejaVu Sans", 9, LFont::kRegular), dejaVu);
  EXPECT_EQ(PathOf(u"DejaVu Sans", 9, LFont::kBold), u"C:\\Windows\\Fonts\\DejaVuSans-Bold.ttf");
  EXPECT_EQ(PathOf(u"Tavra Sans", 9, LFont::kRegular), u"C:\\Windows\\Fonts\\TavraOne.ttf");
  // Each font of a collection by its own names, with the collection's path;
  // "BoLd" is bold, "Bold Oblique" regular.
  EXPECT_EQ(PathOf(u"Tavra Mono", 9, LFont::kBold), u"C:\\Windows\\Fonts\\TavraSet.ttc");
  EXPECT_EQ(PathOf(u"Tavra Serif", 9, LFont::kRegular), u"C:\\Windows\\Fonts\\TavraSet.ttc");
  for (const char16_t *skipped : {u"Tavra Cut", u"Tavra Many", u"Tavra Large"})
    EXPECT_EQ(PathOf(skipped, 9, LFont::kRegular), dejaVu) << "the default family's file";
  // The registry matches families with case.
  EXPECT_EQ(PathOf(u"tavra sans", 10, LFont::kRegular), dejaVu);

  // A bold request for a family with only a regular file: that file, and
  // the bold slot keeps it.
  const LONG bold = LFontFileInfo::GetFileID(LFont::GetFont(String(u"Tavra Sans"), 9, LFont::kBold));
  EXPECT_EQ(bold % 4, LFont::kBold);
  EXPECT_EQ(std::u16string(LFontFileInfo::GetPath(bold).GetChars()), u"C:\\Windows\\Fonts\\TavraOne.ttf");
  EXPECT_EQ(LFontFileInfo::GetPath(bold - LFont::kBold + LFont::kItalic), String());

  EXPECT_EQ(LFontFileInfo::GetPath(-1), String());
  EXPECT_EQ(LFontFileInfo::GetPath(4000), String());

  app->fontFamily = String(u"No Such Family");
  EXPECT_EQ(VN::Testing::ExceptionText<std::runtime_error>(
                [] { LFontFileInfo::GetFileID(LFont::GetFont(String(u"Unknown"), 9, 0)); }),
            "Runtime Error : VN::LFontFileInfo::GetFileID : Renderer\\FontRenderer\\FontFileInfo : Line 466");
  EXPECT_EQ(_wunlink(u"C:\\Windows\\Fonts\\Large.ttf"), 0);
}

}  // namespace
