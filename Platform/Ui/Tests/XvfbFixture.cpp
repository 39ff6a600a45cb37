#include "XvfbFixture.h"

#include <machine/Machine.h>
#include <machine/WaitUntil.h>

#include <X11/Xlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace uitest {

std::string XvfbEnvironment::display_;

namespace {

// The pid an X server wrote into the lock file of its display number, or 0.
pid_t LockHolder(int number) {
  std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
  long pid = 0;
  return lock >> pid ? static_cast<pid_t>(pid) : 0;
}

bool Answers(const std::string &display) {
  Display *probe = XOpenDisplay(display.c_str());
  if (!probe) return false;
  XCloseDisplay(probe);
  return true;
}

}  // namespace

void XvfbEnvironment::SetUp() {
  // A number no other server holds (its lock file); a server that loses a
  // race for it exits, and the next number is tried.
  for (int number = 90 + getpid() % 100; number < 400 && display_.empty(); ++number) {
    if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
    std::string display = ":" + std::to_string(number);
    // -noreset: a server resets when its last client goes and refuses
    // connections meanwhile; tests that connect one after another must not
    // meet that.
    const char *argv[] = {"Xvfb",   display.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x1024x24",
                          nullptr};
    pid_t parent = getpid();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The server ends with this thread (the program's main thread): the
      // display driver's connection stays open to the program's last
      // moment, and Xlib ends a program whose server goes first.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      execvp("Xvfb", const_cast<char **>(argv));
      _exit(127);
    }
    bool exited = false;
    bool up = machine::WaitUntil([&] {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) exited = true;  // lost the number, or no Xvfb (127)
      // Another program's server may answer on the number this one lost
      // before this one has exited: only its own lock counts.
      return exited || (LockHolder(number) == pid && Answers(display));
    });
    if (up && !exited) {
      display_ = display;
      return;
    }
    if (!exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  FAIL() << "no Xvfb display could be started";
}

// The server stops when the program ends (see SetUp), not here.
void XvfbEnvironment::TearDown() {}

bool XvfbEnvironment::DrawOn(machine::Machine &target) {
  if (display_.empty()) return false;
  machine::MachineConfig config;
  config.display.driver = "x11";
  config.display.x11Display = display_;
  return target.Configure(config);
}

}  // namespace uitest
