// The rebinding tool's command line as the service and an administrator
// write it: switches in any case, values lower-cased, quotes trimmed, the
// job chosen by priority, ids only in decimal.
#include <gtest/gtest.h>

#include <string>

#include "RebinderCommandLine.h"
#include "RebinderJobs.h"

namespace {

using Rebinder::kNoId;
using Rebinder::RebinderJob;

struct Case {
  const char16_t *line;
  uint32_t vendorId, productId;
  const char16_t *infPath, *hardwareId;
  RebinderJob job;
};

TEST(RebinderCommandLineTest, SwitchesAsATable) {
  const Case cases[] = {
      {u"/vid:35903 /pid:50135 /infpath:\"C:\\Drivers\\Tavra.inf\"", 35903, 50135, u"c:\\drivers\\tavra.inf", u"",
       RebinderJob::ReplaceDriver},
      {u"/VID:35903 /PID:50135 /INFPATH:\"C:\\DRIVERS\\TAVRA.INF\"", 35903, 50135, u"c:\\drivers\\tavra.inf", u"",
       RebinderJob::ReplaceDriver},
      {u"", kNoId, kNoId, u"", u"", RebinderJob::ReplaceDriver},
      {u"   \t\r\n", kNoId, kNoId, u"", u"", RebinderJob::ReplaceDriver},
      {u"/vid:35903 /pid:50135", 35903, 50135, u"", u"", RebinderJob::ReplaceDriver},
      // The service's line for an interface without a driver: two blanks
      // before the path's switch.
      {u"/hardwareid:\"USB\\VID_8C3F&PID_C3D7&MI_00\"  /infpath:\"C:\\t.inf\" /drivernotbound", kNoId, kNoId,
       u"c:\\t.inf", u"usb\\vid_8c3f&pid_c3d7&mi_00", RebinderJob::UpdateDriver},
      {u"/drivernotbound /reenumeratephantomdevices /hardwareid:x", kNoId, kNoId, u"", u"x",
       RebinderJob::ReenumeratePhantomDevices},
      {u"/ReEnumeratePhantomDevices", kNoId, kNoId, u"", u"", RebinderJob::ReenumeratePhantomDevices},
      // An id is a USB id in decimal, blanks before it allowed; any other
      // text is no id (read as 0 it would match a device without USB ids).
      {u"/vid: 12 /pid:\t65535", 12, 65535, u"", u"", RebinderJob::ReplaceDriver},
      {u"/vid:0 /pid:00050135", 0, kNoId, u"", u"", RebinderJob::ReplaceDriver},
      {u"/vid: 12ab /pid:-1", kNoId, kNoId, u"", u"", RebinderJob::ReplaceDriver},
      {u"/vid:x /pid:99999999999", kNoId, kNoId, u"", u"", RebinderJob::ReplaceDriver},
      {u"/vid:0x8c3f /pid:0xc3d7", kNoId, kNoId, u"", u"", RebinderJob::ReplaceDriver},
      {u"/vid: /pid:65536", kNoId, kNoId, u"", u"", RebinderJob::ReplaceDriver},
      {u"/vid:35903 /vid:0x8c3f /pid:+50135", kNoId, kNoId, u"", u"", RebinderJob::ReplaceDriver},
      // The first test that hits decides, and a later switch of a kind wins.
      {u"/infpath:\"c:\\vid:1\" /vid:2 /vid:3", 3, kNoId, u"", u"", RebinderJob::ReplaceDriver},
      {u"/infpath:\"\"\"a b\"\" /infpath:c", kNoId, kNoId, u"c", u"", RebinderJob::ReplaceDriver},
      {u"/infpath:\"\"\"a b\"\"", kNoId, kNoId, u"a b", u"", RebinderJob::ReplaceDriver},
      // Tokens that name nothing are ignored; text before the first "/" is
      // a token too.
      {u"vid:7 /bogus /pid:8 //", 7, 8, u"", u"", RebinderJob::ReplaceDriver},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
    const Rebinder::RebinderCommandLine parsed = Rebinder::ParseRebinderCommandLine(c.line);
    EXPECT_EQ(parsed.vendorId, c.vendorId);
    EXPECT_EQ(parsed.productId, c.productId);
    EXPECT_EQ(parsed.infPath, c.infPath);
    EXPECT_EQ(parsed.hardwareId, c.hardwareId);
    EXPECT_EQ(Rebinder::JobOf(parsed), c.job);
  }
}

// A device's hardware id names USB ids only with both markers: a device of
// another bus matches no command line's ids (read as 0/0 it would match
// "/vid:0 /pid:0").
TEST(RebinderCommandLineTest, HardwareIdsNameUsbIdsOnlyWithBothMarkers) {
  struct IdCase {
    const char16_t *hardwareId;
    bool named;
    uint32_t vendorId, productId;
  };
  const IdCase cases[] = {
      {u"USB\\VID_8C3F&PID_C3D7&MI_01", true, 0x8C3F, 0xC3D7},
      {u"usb\\vid_8c3f&pid_c3d7", true, 0x8C3F, 0xC3D7},
      {u"USB\\VID_0000&PID_0000", true, 0, 0},
      {u"ROOT\\KSAUDIO\\0000", false, 0, 0},
      {u"SWD\\MMDEVAPI\\{0.0.0.00000000}", false, 0, 0},
      {u"USB\\VID_8C3F", false, 0, 0},
      {u"", false, 0, 0},
  };
  for (const IdCase &c : cases) {
    SCOPED_TRACE(std::string(c.hardwareId, c.hardwareId + std::char_traits<char16_t>::length(c.hardwareId)));
    const auto ids = Rebinder::ParseVidPid(c.hardwareId);
    ASSERT_EQ(ids.has_value(), c.named);
    if (!ids) continue;
    EXPECT_EQ(ids->vendorId, c.vendorId);
    EXPECT_EQ(ids->productId, c.productId);
  }
}

}  // namespace
