// Loading the kernel and its modules: the kernel host the daemon starts at
// boot (or at the first request that needs it), the modules named at boot,
// the PnP manager, and the stop that closes every file and unloads them.
#include "DeviceService.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <machine/SchedulingLog.h>
#include <realtime/RealTime.h>
#include <wdm.h>

#include "DeviceServiceParts.h"
#include "KernelOptions.h"

namespace machine {

namespace {

// Kernel modules the daemon loads at boot, separated by ':' (test devices).
constexpr char kModulesVariable[] = "TAVRA_KERNEL_MODULES";
// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;
// A stepped kernel starts at 1 s, so that no reading is 0.
constexpr int64_t kKernelBootTime = 10'000'000;
// How long a stopping daemon waits for drivers to clean up and close.
constexpr auto kStopBound = std::chrono::seconds(10);

}  // namespace

void DeviceService::Start() {
  logPath_ = daemon_.root() + "/Logs/device-io.log";
  // The clock's mode is the boot's: programs read the clock page from now on.
  stepped_ = ReadMachineConfig(daemon_.root(), nullptr).value_or(MachineConfig{}).kernelStepped;
  ClockPage &page = daemon_.arena().Clock();
  if (stepped_) {
    page.steppedTime.store(kKernelBootTime);
    page.mode = kClockStepped;
  }
  const char *modules = std::getenv(kModulesVariable);
  if (modules == nullptr || *modules == '\0') return;
  Host();
  std::stringstream list(modules);
  for (std::string path; std::getline(list, path, ':');)
    if (!path.empty()) LoadModule(path);
}

Kernel::InProcessHost &DeviceService::Host() {
  if (!host_) {
    // The file was checked at boot; one replaced since and malformed leaves
    // the defaults.
    MachineConfig config = ReadMachineConfig(daemon_.root(), nullptr).value_or(MachineConfig{});
    config.kernelStepped = stepped_;
    // One clock: the kernel counts from the machine's boot, as programs do.
    ClockPage &page = daemon_.arena().Clock();
    Kernel::HostOptions options = KernelOptionsFor(config);
    options.qpcFrequency = page.qpcFrequency;
    options.clockOriginNs = page.bootMonotonicNs;
    options.systemTimeAtOrigin = page.bootRealtimeNs / 100 + kUnixEpochAsFileTime;
    options.clockMirror = &page.steppedTime;
    options.creatorIsKernelThread = false;
    options.traceSink = [&recorder = daemon_.recorder()](const std::string &line) {
      recorder.Record(Ring::Kernel, line);
    };
    // The kernel's real-time threads, the machine's real-time program
    // threads and the request workers serving them share one CPU
    // (<realtime/RealTime.h>).
    options.realTimeCpu = realtime::MachineCpu(daemon_.root());
    realtime::SetCpu(options.realTimeCpu);
    host_ = std::make_unique<Kernel::InProcessHost>(options);
    AppendSchedulingLog(daemon_.root(), "kernel: " + host_->RealTimeThreads());
    // Drivers read and write the machine's registry, as programs see it.
    host_->SetRegistry(&registry_);
  }
  return *host_;
}

PnpManager &DeviceService::Pnp() {
  if (!pnp_)
    pnp_ = std::make_unique<PnpManager>(
        Host(), PnpManager::Hooks{
                    [] { return DriverModulePath(); },
                    [this](const std::string &line) { daemon_.recorder().Record(Ring::Irps, line); },
                    [this](PDEVICE_OBJECT pdo) { return FilesOpenOn(pdo); },
                });
  return *pnp_;
}

// Any thread: a file is on the stack when its device is the PDO or one of
// the devices attached above it.
bool DeviceService::FilesOpenOn(PDEVICE_OBJECT pdo) {
  std::lock_guard guard(lock_);
  auto onStack = [pdo](PDEVICE_OBJECT device) {
    for (PDEVICE_OBJECT member = pdo; member != nullptr; member = member->AttachedDevice)
      if (member == device) return true;
    return false;
  };
  for (auto &[object, file] : files_)
    if (onStack(file->device)) return true;
  for (auto &file : closing_)
    if (onStack(file->device)) return true;
  for (const File *file : opening_)
    if (onStack(file->device)) return true;
  return false;
}

// Every Tavra is unplugged, then every file is cleaned up and closed on the
// kernel's threads, the departed devices removed and the driver unloaded;
// the loop has stopped, so what they post (event references, handle
// lookups) runs here while it waits. The boot modules unload last.
void DeviceService::Stop() {
  auto deadline = std::chrono::steady_clock::now() + kStopBound;
  for (;;) {
    Object *open = nullptr;
    bool idle;
    {
      std::lock_guard guard(lock_);
      open = NextToClose();
      idle = files_.empty() && closing_.empty() && opening_.empty();
    }
    bool unplugged = !pnp_ || pnp_->UnplugAll();
    if (open != nullptr)
      OnLastClose(open);
    else if ((idle && unplugged) || std::chrono::steady_clock::now() > deadline)
      break;
    daemon_.RunPostedNow();
    std::unique_lock guard(lock_);
    closed_.wait_for(guard, std::chrono::milliseconds(1));
  }
  for (auto &module : modules_) module->Unload();
}

// Under the lock: an open file that no other file was created relative to
// (a pin before its filter), as a process's rundown would close them.
Object *DeviceService::NextToClose() {
  auto named = [this](Object *object) {
    for (auto &[other, file] : files_)
      if (file->related == object) return true;
    return false;
  };
  for (auto &[object, file] : files_)
    if (!named(object)) return object;
  return files_.empty() ? nullptr : files_.begin()->first;
}

void DeviceService::LoadModule(const std::string &path) {
  auto module = std::make_unique<KernelModule>();
  std::string why;
  NTSTATUS status = module->Load(path, why);
  char line[64];
  std::snprintf(line, sizeof line, " DriverEntry 0x%08X", static_cast<uint32_t>(status));
  daemon_.recorder().Record(Ring::Irps, "load " + path + line);
  if (!NT_SUCCESS(status)) {
    std::fprintf(stderr, "emhostd: kernel module %s not loaded:%s: %s\n", path.c_str(), line, why.c_str());
    return;
  }
  modules_.push_back(std::move(module));
}

}  // namespace machine
