// emhost against a machine it boots: run a program, list, dump, stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <machine/MachineTest.h>

#include <stdlib.h>

namespace {

std::string Emhost(const std::string &arguments) {
  std::string output;
  FILE *pipe = popen((std::string(TAVRA_EMHOST_PATH) + " " + arguments + " 2>&1").c_str(), "r");
  char buffer[512];
  while (pipe && fgets(buffer, sizeof(buffer), pipe)) output += buffer;
  if (pipe) pclose(pipe);
  return output;
}

TEST(MachineTool, BootsRunsListsDumpsAndStops) {
  char pattern[] = "/tmp/tvt-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = "--root " + std::string(pattern);
  EXPECT_EQ(Emhost(root + " boot"), "");
  std::filesystem::create_directories(std::string(pattern) + "/drive_c/Tools");
  std::filesystem::copy_file(machine::ProgramFolder() + "/MachineProbe",
                             std::string(pattern) + "/drive_c/Tools/probe.exe");

  std::string run = Emhost(root + " run '\"C:\\Tools\\probe.exe\" exit -1'");
  EXPECT_NE(run.find("exited with 0xFFFFFFFF"), std::string::npos) << run;
  EXPECT_NE(Emhost(root + " run 'C:\\Tools\\probe.exe' exit 300").find("exited with 0x0000012C"), std::string::npos);
  EXPECT_NE(Emhost(root + " run 'C:\\Program Files\\x.exe'").find("error 87"), std::string::npos);
  std::string processes = Emhost(root + " ps");
  EXPECT_NE(processes.find("ended   0xFFFFFFFF"), std::string::npos) << processes;
  EXPECT_NE(processes.find("\"C:\\Tools\\probe.exe\" exit -1"), std::string::npos) << processes;
  std::string recorder = Emhost(root + " recorder");
  EXPECT_NE(recorder.find("== launches"), std::string::npos) << recorder;
  EXPECT_NE(recorder.find("refused"), std::string::npos) << recorder;
  EXPECT_EQ(Emhost(root + " stop"), "");
  EXPECT_NE(Emhost(root + " ps").find("no machine is running"), std::string::npos);
  std::filesystem::remove_all(pattern);
}

}  // namespace
