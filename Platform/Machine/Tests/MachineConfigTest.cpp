// machine.json: the round trip of the configuration, a clear refusal of
// malformed files, and a daemon that will not boot on one. The fault plan's
// file: its round trip and refusals.
#include <machine/FaultPlanFile.h>
#include <machine/Json.h>
#include <machine/Machine.h>
#include <machine/MachineConfig.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stdlib.h>

#include "machine/TempFolder.h"

namespace machine {
namespace {

// Fields get values other than their defaults and go through ToJson and back; height, driver and
// system locale are never set, so the test expects their default values (1024, "null", 0x409) to
// come back.
TEST(MachineConfig, RoundTripsThroughItsFile) {
  MachineConfig config;
  config.osMajor = 6;
  config.osMinor = 1;
  config.osBuild = 7601;
  config.os64Bit = false;
  config.systemModules = {"kernel32", "advapi32"};
  config.withheldExports = {"kernel32!iswow64process"};
  config.display.width = 1920;
  config.display.dpi = 144;
  config.display.fontFamily = "Tahoma";
  config.userLocale = 0x407;
  config.kernelStepped = true;
  config.opengl.firstFormatFlags = 0x425;
  config.opengl.arbPixelFormat = false;
  config.opengl.extendedSearch = OpenGLConfig::Search::Format;
  config.opengl.extendedFormat = 14;
  config.opengl.extendedFormatFlags = 0x8465;
  config.opengl.extendedContext = false;
  config.kernelMultiCpu = true;
  std::string error;
  std::optional<MachineConfig> back = ParseMachineConfig(ToJson(config), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->osMajor, 6u);
  EXPECT_EQ(back->osBuild, 7601u);
  EXPECT_FALSE(back->os64Bit);
  // Offers and Withholds are expected to ignore case: "KERNEL32" matches the stored "kernel32",
  // and "Kernel32" with "IsWow64Process" matches "kernel32!iswow64process".
  EXPECT_TRUE(back->Offers("KERNEL32"));
  EXPECT_FALSE(back->Offers("avrt"));
  EXPECT_TRUE(back->Withholds("Kernel32", "IsWow64Process"));
  EXPECT_FALSE(back->Withholds("kernel32", "GetTickCount64"));
  EXPECT_EQ(back->display.driver, "null");
  EXPECT_EQ(back->display.width, 1920u);
  EXPECT_EQ(back->display.height, 1024u);
  EXPECT_EQ(back->display.dpi, 144u);
  EXPECT_EQ(back->display.fontFamily, "Tahoma");
  EXPECT_EQ(back->userLocale, 0x407u);
  EXPECT_EQ(back->systemLocale, 0x409u);
  EXPECT_TRUE(back->kernelStepped);
  EXPECT_EQ(back->opengl, config.opengl);
  EXPECT_TRUE(back->kernelMultiCpu);
}

TEST(FaultPlanFile, RoundTripsAndRefusesMalformedRules) {
  std::vector<CallFault> plan(2);
  plan[0].function = "OpenServiceW";
  plan[0].error = 5;
  plan[0].after = 1;
  plan[0].times = 0;
  // Quotes and a non-ASCII character in the argument test that the writer escapes and the reader
  // restores both.
  plan[0].argumentContains = u"Tavra \"Plug\" \u00e9";
  plan[1].function = "GetMessageW";
  plan[1].hold = true;
  std::string error;
  auto back = ParseFaultPlan(FormatFaultPlan(plan), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, plan);

  // Each text breaks one rule: a root that is not an array, a rule with no function, an empty
  // function, a negative times, a non-boolean hold, a non-string argumentContains, a non-object
  // element and cut-off text; each must fail with a non-empty reason.
  for (const char *text : {"{}", "[{\"error\": 5}]", "[{\"function\": \"\"}]",
                           "[{\"function\": \"F\", \"times\": -1}]", "[{\"function\": \"F\", \"hold\": 1}]",
                           "[{\"function\": \"F\", \"argumentContains\": 2}]", "[1]", "[{"}) {
    // The reason is cleared for each text so an error left by the previous one cannot satisfy the
    // check.
    error.clear();
    EXPECT_FALSE(ParseFaultPlan(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(MachineConfig, TakesDefaultsForMissingKeysAndIgnoresUnknownOnes) {
  std::string error;
  // The top-level "clock" key is one the reader does not know and must be skipped; only os.major
  // is given, so every other field keeps its default.
  std::optional<MachineConfig> config =
      ParseMachineConfig(R"({"clock": {"mode": "stepped"}, "os": {"major": 6}})", &error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->osMajor, 6u);
  EXPECT_EQ(config->osMinor, MachineConfig{}.osMinor);
  EXPECT_TRUE(config->Offers("newdev"));
  EXPECT_EQ(config->opengl, OpenGLConfig{});
  // The string "None" must read as Search::NoFormat, and arbPixelFormat, not given, stays true.
  config = ParseMachineConfig(R"({"opengl": {"extendedSearch": "None"}})", &error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->opengl.extendedSearch, OpenGLConfig::Search::NoFormat);
  EXPECT_TRUE(config->opengl.arbPixelFormat);
}

TEST(MachineConfig, RefusesMalformedFilesWithAReason) {
  // Each entry breaks one rule: wrong JSON types, negative or fractional numbers, empty names,
  // values outside a field's allowed set, text after the root, and broken JSON syntax such as an
  // open string, a bad escape, a trailing comma and a misspelled literal.
  const char *malformed[] = {
      "",
      "[]",
      "{\"os\": {\"major\": -1}}",
      "{\"os\": {\"major\": 6.5}}",
      "{\"os\": {\"is64Bit\": 1}}",
      "{\"systemModules\": \"kernel32\"}",
      "{\"systemModules\": [\"\"]}",
      "{\"withheldExports\": [1]}",
      "{\"display\": []}",
      "{\"display\": {\"width\": 0}}",
      "{\"display\": {\"driver\": \"\"}}",
      "{\"display\": {\"taskbarHeight\": 1024}}",
      "{\"locale\": {\"user\": \"en-US\"}}",
      "{\"kernel\": []}",
      "{\"kernel\": {\"clock\": \"fast\"}}",
      "{\"opengl\": 1}",
      "{\"opengl\": {\"arbPixelFormat\": 0}}",
      "{\"opengl\": {\"firstFormatFlags\": -1}}",
      "{\"opengl\": {\"extendedSearch\": \"best\"}}",
      "{\"opengl\": {\"extendedSearch\": \"format\"}}",
      "{\"kernel\": {\"dpc\": \"many\"}}",
      "{\"os\": {} } trailing",
      "{\"a\": \"unterminated}",
      "{\"a\": \"\\x\"}",
      "{\"a\": [1, 2,]}",
      "{\"a\": nul}",
  };
  for (const char *text : malformed) {
    std::string error;
    EXPECT_FALSE(ParseMachineConfig(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // One hundred nested arrays are valid JSON, yet the reader is expected to refuse nesting this
  // deep.
  std::string deep(100, '[');
  std::string error;
  EXPECT_FALSE(ParseJson(deep + std::string(100, ']'), &error));
}

TEST(MachineConfig, JsonTextRoundTrips) {
  std::string error;
  std::optional<Json> value =
      ParseJson(R"({"s": "a\"b\\c\n\u00fc", "n": [0, -2.5, 1e3], "t": true, "z": null})", &error);
  ASSERT_TRUE(value) << error;
  std::optional<Json> again = ParseJson(WriteJson(*value), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(JsonMember(*again, "s")->get<std::string>(), "a\"b\\c\n\xC3\xBC");
  EXPECT_EQ(JsonMember(*again, "n")->at(1).get<double>(), -2.5);
  EXPECT_TRUE(JsonMember(*again, "t")->get<bool>());
  EXPECT_TRUE(JsonMember(*again, "z")->is_null());
}

TEST(MachineConfig, TheDaemonWritesDefaultsAndRefusesAMalformedFile) {
  const std::string folder = machine::MakeTempFolder("tvc-");
  ASSERT_FALSE(folder.empty());
  std::string root = folder, error;
  {
    // Booting a fresh folder is expected to write machine.json with defaults, which
    // ReadMachineConfig can then read.
    auto machine = Machine::Boot(root, Machine::Lifetime::OwnedByCaller, &error);
    ASSERT_NE(machine, nullptr) << error;
    EXPECT_TRUE(ReadMachineConfig(root, &error));
    EXPECT_TRUE(std::filesystem::exists(root + "/machine.json"));
    // The daemon is stopped inside the block, so it is down before machine.json is overwritten.
    machine->Stop();
  }
  // Cut-off JSON in the file must make Boot return null rather than start on defaults.
  std::ofstream(root + "/machine.json") << "{\"os\": ";
  EXPECT_EQ(Machine::Boot(root, Machine::Lifetime::OwnedByCaller, &error), nullptr);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace machine
