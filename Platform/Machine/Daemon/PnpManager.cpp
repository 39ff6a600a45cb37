#include "PnpManager.h"

#include "PnpDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <kernel/DeviceInterfaces.h>
#include <kernel/PnpRequest.h>
#include <kernel/UsbBus.h>
#include <simulator/SimulatedTavra.h>
#include <simulator/TavraOnBus.h>
#include <winerror.h>

namespace machine {

namespace {

// Gives the name used in the IRP record. Any other power minor becomes "POWER", and any unlisted
// PnP minor becomes "PNP".
const char *PnpName(UCHAR major, UCHAR minor) {
  if (major == IRP_MJ_POWER) {
    switch (minor) {
      case IRP_MN_SET_POWER:
        return "SET_POWER";
      case IRP_MN_QUERY_POWER:
        return "QUERY_POWER";
      default:
        return "POWER";
    }
  }
  switch (minor) {
    case IRP_MN_START_DEVICE:
      return "START_DEVICE";
    case IRP_MN_QUERY_REMOVE_DEVICE:
      return "QUERY_REMOVE_DEVICE";
    case IRP_MN_REMOVE_DEVICE:
      return "REMOVE_DEVICE";
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      return "CANCEL_REMOVE_DEVICE";
    case IRP_MN_STOP_DEVICE:
      return "STOP_DEVICE";
    case IRP_MN_QUERY_STOP_DEVICE:
      return "QUERY_STOP_DEVICE";
    case IRP_MN_CANCEL_STOP_DEVICE:
      return "CANCEL_STOP_DEVICE";
    case IRP_MN_QUERY_CAPABILITIES:
      return "QUERY_CAPABILITIES";
    case IRP_MN_SURPRISE_REMOVAL:
      return "SURPRISE_REMOVAL";
    default:
      return "PNP";
  }
}

// Prints eight uppercase hex digits, so STATUS_SUCCESS gives "0x00000000". The 16-byte buffer
// holds those 10 characters plus the terminator.
std::string StatusText(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(status));
  return text;
}

// Follows AttachedDevice links up from the PDO, so that each IRP enters at the top of the stack
// and every attached driver sees it.
PDEVICE_OBJECT TopOf(PDEVICE_OBJECT device) {
  while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
  return device;
}

}  // namespace

// Refuses an unknown length defect or binding, a configuration count outside 1 to 4 (0 or 5 fail),
// and an initial rate that is not in Tavra::SupportedRates.
bool PnpManager::Accepts(const TavraVariant &variant) {
  bool rate = false;
  for (uint32_t supported : Simulator::Tavra::SupportedRates) rate = rate || supported == variant.initialRate;
  return variant.lengthDefect <= static_cast<uint8_t>(Simulator::LengthDefect::PastTotalLength) &&
         static_cast<uint8_t>(variant.binding) <= kLastTavraBinding &&
         variant.configurations >= 1 && variant.configurations <= 4 && rate;
}

PnpManager::PnpManager(Kernel::InProcessHost &host, Hooks hooks) : host_(host), hooks_(std::move(hooks)) {}

PnpManager::~PnpManager() = default;

// Only a post that finds no drain running queues a host work item. Later posts just append, so one
// worker runs the queue and operations keep their posting order.
void PnpManager::Post(std::function<void()> work) {
  std::lock_guard guard(lock_);
  queue_.push_back(std::move(work));
  if (draining_) return;
  draining_ = true;
  host_.QueueWork([this] { Drain(); });
}

// Each item runs outside the lock, so work can Post more, as the port-cycle re-plug does.
// draining_ is cleared under the same lock as the empty check, so a racing Post either gets picked
// up here or schedules a new drain.
void PnpManager::Drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard guard(lock_);
      if (queue_.empty()) {
        draining_ = false;
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

// Before an answer goes out, so that what it reports is what the counts say.
void PnpManager::Mirror() {
  std::lock_guard guard(lock_);
  // Departed devices count as plugged until RemoveDeparted frees them, so a device waiting for its
  // last handle keeps Plugged above zero.
  plugged_ = static_cast<uint32_t>(ports_.size() + departed_.size());
  driverLoaded_ = driver_.Loaded();
}

void PnpManager::Plug(uint32_t port, const TavraVariant &variant, Done done) {
  Post([this, port, variant, done = std::move(done)] {
    // Refusals report a Win32 error with STATUS_SUCCESS. A port whose device has departed is no
    // longer in ports_, so it can be plugged again.
    if (ports_.contains(port)) return done(ERROR_ALREADY_EXISTS, STATUS_SUCCESS);
    if (asleep_) return done(ERROR_NOT_READY, STATUS_SUCCESS);
    auto device = std::make_unique<Device>(port, variant);
    Device &arrived = *device;
    ports_[port] = std::move(device);
    // A port cycle (a driver's reset) is the device leaving and arriving again.
    // It comes back with the binding it has now (a rebound device keeps the
    // package's driver).
    arrived.bus->SetPortCycleHandler([this, port, pdo = arrived.pdo] {
      // The handler only posts, so the depart and re-plug run as a later strand item. The PDO
      // captured at plug time makes a cycle that arrives after the port got a new device do
      // nothing.
      Post([this, port, pdo] {
        auto found = ports_.find(port);
        if (found == ports_.end() || found->second->pdo != pdo) return;
        // The variant is copied first because Depart moves the Device out of ports_ and may free
        // it. Plug then posts the re-plug behind the current item.
        const TavraVariant current = found->second->variant;
        hooks_.record("port " + std::to_string(port) + " cycled");
        Depart(port);
        Plug(port, current, [](uint32_t, NTSTATUS) {});
      });
    });
    hooks_.record("port " + std::to_string(port) + " Tavra plugged");
    NTSTATUS status = STATUS_SUCCESS;
    // Only the PackageDriver binding loads the driver and builds a stack, so driverDevices_ counts
    // only those devices.
    if (variant.binding == TavraBinding::PackageDriver)
      status = Arrive(arrived);
    else
      PublishStandIns(arrived);
    Mirror();
    done(0, status);
  });
}

// The driver is loaded for the first device; AddDevice; START_DEVICE, and
// REMOVE_DEVICE when the start fails; QUERY_CAPABILITIES once started.
NTSTATUS PnpManager::Arrive(Device &device) {
  // An empty path fails with STATUS_DRIVER_UNABLE_TO_LOAD without calling Load. A load failure
  // returns before the count is raised, so no release is owed.
  if (!driver_.Loaded()) {
    std::string path = hooks_.driverPath();
    std::string why = "no driver module is installed";
    NTSTATUS status = path.empty() ? STATUS_DRIVER_UNABLE_TO_LOAD : driver_.Load(path, why);
    hooks_.record("driver load " + path + " DriverEntry " + StatusText(status) + (NT_SUCCESS(status) ? "" : ": " + why));
    if (!NT_SUCCESS(status)) return status;
  }
  // The count is raised before AddDevice, so the ReleaseDriver after a failed AddDevice, or the
  // one inside Remove after a failed start, brings it back and unloads the driver if this was the
  // only device.
  ++driverDevices_;
  PDRIVER_ADD_DEVICE add = driver_.Driver().DriverExtension->AddDevice;
  NTSTATUS status = add ? add(&driver_.Driver(), device.pdo) : STATUS_NOT_SUPPORTED;
  hooks_.record("pnp port " + std::to_string(device.port) + " AddDevice " + StatusText(status));
  if (!NT_SUCCESS(status)) {
    ReleaseDriver();
    return status;
  }
  // The stack AddDevice built must see REMOVE_DEVICE, either here on a failed start or later
  // through Depart and RemoveDeparted.
  device.hasStack = true;
  status = Send(device, IRP_MJ_PNP, IRP_MN_START_DEVICE);
  if (!NT_SUCCESS(status)) {
    Remove(device);
    return status;
  }
  device.started = true;
  DEVICE_CAPABILITIES capabilities{};
  capabilities.Size = sizeof capabilities;
  capabilities.Version = 1;
  // Preset to all ones, as Windows fills them before the query. The query's own status is ignored,
  // and Arrive returns the start's status.
  capabilities.Address = capabilities.UINumber = 0xFFFFFFFFu;
  Send(device, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES,
       [&](IO_STACK_LOCATION &stack) { stack.Parameters.DeviceCapabilities.Capabilities = &capabilities; });
  return status;
}

NTSTATUS PnpManager::Send(Device &device, UCHAR major, UCHAR minor,
                          const std::function<void(IO_STACK_LOCATION &)> &fill) {
  // Each IRP is recorded with its port, name and status, for example "pnp port 3 START_DEVICE
  // 0x00000000".
  NTSTATUS status = Kernel::SendPnpRequest(TopOf(device.pdo), major, minor, fill);
  hooks_.record((major == IRP_MJ_POWER ? "power port " : "pnp port ") + std::to_string(device.port) + " " +
                PnpName(major, minor) + " " + StatusText(status));
  return status;
}

NTSTATUS PnpManager::SendPower(Device &device, UCHAR minor, DEVICE_POWER_STATE state) {
  return Send(device, IRP_MJ_POWER, minor, [state](IO_STACK_LOCATION &stack) {
    stack.Parameters.Power.Type = DevicePowerState;
    stack.Parameters.Power.State.DeviceState = state;
  });
}

// REMOVE_DEVICE tears the driver's stack down; the PDO stays with the bus.
void PnpManager::Remove(Device &device) {
  // The flags are cleared whatever the driver returns, and the driver reference taken in Arrive is
  // given back.
  Send(device, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
  device.hasStack = false;
  device.started = false;
  ReleaseDriver();
}

// The file is closed only once no kernel thread runs: a completion routine
// that set the event its dispatch waits on is still returning through the
// driver's code when that dispatch, its request and the device have ended.
void PnpManager::ReleaseDriver() {
  // Only the release that takes the count to zero unloads. If the kernel never goes idle, that is
  // recorded and the unload goes ahead anyway.
  if (--driverDevices_ != 0) return;
  if (!host_.WaitIdle()) hooks_.record("driver unload: the kernel did not become idle");
  driver_.Unload();
  hooks_.record("driver unload " + driver_.Path());
}

// The device vanishes from its port: its transfers fail, the stack gets
// SURPRISE_REMOVAL, and REMOVE_DEVICE waits for the last handle.
void PnpManager::Depart(uint32_t port) {
  // Callers check first that the port is present; found is dereferenced here without a check.
  auto found = ports_.find(port);
  std::unique_ptr<Device> device = std::move(found->second);
  ports_.erase(found);
  device->bus->Unplug();
  hooks_.record("port " + std::to_string(port) + " Tavra unplugged");
  WithdrawStandIns(*device);
  if (device->hasStack) Send(*device, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL);
  device->started = false;
  departed_.push_back(std::move(device));
  // Frees the device at once if no file is open on its stack.
  RemoveDeparted();
}

void PnpManager::RemoveDeparted() {
  // Keeps a device only while it has a stack with a file open. Otherwise it removes the stack and
  // resets the bus before the Device is destroyed, since the bus calls the function.
  std::erase_if(departed_, [this](std::unique_ptr<Device> &device) {
    if (device->hasStack && hooks_.filesOpenOn(device->pdo)) return false;
    if (device->hasStack) Remove(*device);
    device->bus.reset();
    return true;
  });
}

void PnpManager::FilesChanged() {
  Post([this] {
    RemoveDeparted();
    Mirror();
  });
}

void PnpManager::Run(uint32_t port, PnpAction action, Done done) {
  Post([this, port, action, done = std::move(done)] {
    auto found = ports_.find(port);
    // Unplug needs only a present device. It works while asleep or unstarted.
    if (found == ports_.end()) return done(ERROR_DEVICE_NOT_CONNECTED, STATUS_SUCCESS);
    if (action == PnpAction::Unplug) {
      Depart(port);
      Mirror();
      return done(0, STATUS_SUCCESS);
    }
    Device &device = *found->second;
    if (asleep_ || !device.started) return done(ERROR_NOT_READY, STATUS_SUCCESS);
    NTSTATUS status;
    switch (action) {
      case PnpAction::Rebalance:
      case PnpAction::CancelledStop:
        // Rebalance sends QUERY_STOP, STOP, then START; a failed restart removes the stack but
        // leaves the device in ports_, unstarted. CancelledStop follows QUERY_STOP with
        // CANCEL_STOP and reports the query's status.
        status = Send(device, IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE);
        if (!NT_SUCCESS(status) || action == PnpAction::CancelledStop) {
          Send(device, IRP_MJ_PNP, IRP_MN_CANCEL_STOP_DEVICE);
          break;
        }
        Send(device, IRP_MJ_PNP, IRP_MN_STOP_DEVICE);
        device.started = false;
        status = Send(device, IRP_MJ_PNP, IRP_MN_START_DEVICE);
        if (NT_SUCCESS(status))
          device.started = true;
        else
          Remove(device);
        break;
      default:
        // An open handle vetoes a removal before the driver is asked.
        if (action == PnpAction::Disable && hooks_.filesOpenOn(device.pdo))
          return done(ERROR_DEVICE_IN_USE, STATUS_SUCCESS);
        status = Send(device, IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE);
        // After a successful Disable the device stays in ports_ with no stack and started false,
        // so later actions get ERROR_NOT_READY.
        if (!NT_SUCCESS(status) || action == PnpAction::CancelledDisable)
          Send(device, IRP_MJ_PNP, IRP_MN_CANCEL_REMOVE_DEVICE);
        else
          Remove(device);
        break;
    }
    Mirror();
    done(0, status);
  });
}

// Sleep: every started device is asked (QUERY_POWER) and then set to D3; a
// refusal vetoes the sleep. Resume: D0 for every device that slept.
void PnpManager::SetPower(bool sleep, Done done) {
  Post([this, sleep, done = std::move(done)] {
    // Asking for the state already held succeeds at once and sends nothing.
    if (sleep == asleep_) return done(0, STATUS_SUCCESS);
    NTSTATUS status = STATUS_SUCCESS;
    if (sleep) {
      // With two started devices, a refusal from the second returns its status before either
      // device gets SET_POWER, and asleep_ stays false.
      for (auto &[port, device] : ports_)
        if (device->started && !NT_SUCCESS(status = SendPower(*device, IRP_MN_QUERY_POWER, PowerDeviceD3)))
          return done(0, status);
      for (auto &[port, device] : ports_)
        if (device->started) {
          SendPower(*device, IRP_MN_SET_POWER, PowerDeviceD3);
          device->asleep = true;
        }
    } else {
      // Only devices marked asleep, which were started when sleep began, are set back to D0.
      for (auto &[port, device] : ports_)
        if (device->asleep) {
          SendPower(*device, IRP_MN_SET_POWER, PowerDeviceD0);
          device->asleep = false;
        }
    }
    asleep_ = sleep;
    done(0, status);
  });
}

namespace {

// Items [first, first + as many as one reply holds) of what the device keeps.
template <typename Items, typename Convert>
PnpManager::TavraAnswer Page(const Items &all, uint32_t first, Convert convert) {
  using Out = decltype(convert(all.front()));
  PnpManager::TavraAnswer answer;
  answer.total = static_cast<uint32_t>(all.size());
  // For 10 items and first = 8, with room for at least 2, count is 2 from index 8. A first past
  // the end gives count 0, and total is still reported.
  size_t room = (kMaxMessage - sizeof(TavraControlReply)) / sizeof(Out);
  size_t from = std::min<size_t>(first, all.size());
  size_t count = std::min(room, all.size() - from);
  answer.items.resize(count * sizeof(Out));
  for (size_t i = 0; i < count; ++i) {
    Out item = convert(all[from + i]);
    // Items are packed back to back as raw bytes, with no alignment.
    std::memcpy(answer.items.data() + i * sizeof(Out), &item, sizeof item);
  }
  answer.count = static_cast<uint32_t>(count);
  return answer;
}

TavraControlRecord ControlRecordOf(const Simulator::ControlRecord &record) {
  TavraControlRecord out{};
  auto bytes = record.setup.Bytes();
  std::copy(bytes.begin(), bytes.end(), out.setup);
  out.outcome = static_cast<uint32_t>(record.result.outcome);
  out.length = record.result.length;
  // Data longer than out.data is cut off, while length keeps the transfer's full result.
  std::copy_n(record.data.begin(), std::min(record.data.size(), sizeof out.data), out.data);
  return out;
}

TavraIsoPacket IsoPacketOf(const Simulator::IsoPacketRecord &record) { return {record.start, record.samples, 0}; }

Simulator::FaultRule FaultRuleOf(const TavraFaultRule &rule) {
  Simulator::FaultRule out;
  out.match = {rule.requestType, rule.requestTypeMask, rule.request, rule.requestMask,
               rule.value,       rule.valueMask,       rule.index,   rule.indexMask};
  out.action = static_cast<Simulator::FaultAction>(rule.action);
  out.count = rule.count;
  return out;
}

Simulator::InjectedPacket InjectedPacketOf(const TavraInjectedPacket &packet) {
  return {static_cast<Simulator::InjectedPacket::Kind>(packet.kind), packet.samples};
}

// Runs a command on the device, under the bus's lock.
uint32_t Apply(Simulator::SimulatedTavra &tavra, const TavraCommand &command, PnpManager::TavraAnswer &answer) {
  // One timestamp serves the whole command, so all MIDI delays in a script count from the same
  // time.
  const auto now = static_cast<Simulator::BusTime>(KeQueryInterruptTime());
  switch (command.action) {
    case TavraAction::Loopback:
      tavra.IsoAudio().SetLoopback(command.value != 0);
      return 0;
    case TavraAction::MidiEcho:
      tavra.Midi().SetEcho(command.value != 0);
      return 0;
    case TavraAction::ExternalClock:
      if (command.value != Simulator::Tavra::AesEbuClock && command.value != Simulator::Tavra::SpdifClock)
        return ERROR_INVALID_PARAMETER;
      tavra.Audio().Clock().SetExternal(static_cast<uint8_t>(command.value), {command.value2 != 0, command.value2},
                                        now);
      return 0;
    case TavraAction::ReadControlLog:
      answer = Page(tavra.ControlLog(), command.value2, ControlRecordOf);
      return 0;
    case TavraAction::ClearControlLog:
      tavra.ClearControlLog();
      return 0;
    case TavraAction::PlayMidi: {
      Simulator::MidiScript script;
      for (const TavraMidiEvent &event : command.midi)
        script.Packet(now + static_cast<Simulator::BusTime>(std::min<uint64_t>(event.delay, INT64_MAX - now)),
                      {event.packet[0], event.packet[1], event.packet[2], event.packet[3]});
      tavra.Midi().Play(script);
      return 0;
    }
    case TavraAction::AddFaultRules:
      for (const TavraFaultRule &rule : command.faults) tavra.Faults().Add(FaultRuleOf(rule));
      return 0;
    case TavraAction::ClearFaultRules:
      tavra.Faults().Clear();
      return 0;
    case TavraAction::InjectPackets:
      for (const TavraInjectedPacket &packet : command.packets)
        tavra.IsoAudio().Inject(InjectedPacketOf(packet), packet.count);
      return 0;
    case TavraAction::ClockDrift:
      tavra.IsoAudio().SetDriftPpm(static_cast<int32_t>(command.value));
      return 0;
    case TavraAction::ReadMidiReceived:
      // value must be 0 to 15; value2 is the first item to page from.
      if (command.value > 15) return ERROR_INVALID_PARAMETER;
      answer = Page(tavra.Midi().Received(static_cast<uint8_t>(command.value)), command.value2,
                    [](const Simulator::MidiPacket &packet) { return packet; });
      return 0;
    case TavraAction::ReadPlayback:
      if (command.value >= Simulator::Tavra::PlaybackChannels) return ERROR_INVALID_PARAMETER;
      answer = Page(tavra.IsoAudio().Playback(command.value), command.value2, [](int32_t sample) { return sample; });
      return 0;
    case TavraAction::ReadIsoPackets:
      // 0 reads the IN packets and 1 the OUT packets.
      if (command.value > 1) return ERROR_INVALID_PARAMETER;
      answer = Page(command.value == 0 ? tavra.IsoAudio().InPackets() : tavra.IsoAudio().OutPackets(), command.value2,
                    IsoPacketOf);
      return 0;
    case TavraAction::CompletionLag:
      // Control handles CompletionLag before calling Apply, so reaching this case ends in
      // ERROR_INVALID_PARAMETER.
      break;  // the bus's, not the device's
  }
  return ERROR_INVALID_PARAMETER;
}

}  // namespace

void PnpManager::Control(TavraCommand command, std::function<void(uint32_t, TavraAnswer)> done) {
  Post([this, command = std::move(command), done = std::move(done)] {
    auto found = ports_.find(command.port);
    if (found == ports_.end()) return done(ERROR_DEVICE_NOT_CONNECTED, {});
    Device &device = *found->second;
    if (command.action == TavraAction::CompletionLag) {
      // Set on the bus directly, without taking the function lock through WithFunction.
      device.bus->SetCompletionLag(command.value);
      return done(0, {});
    }
    uint32_t error = 0;
    TavraAnswer answer;
    device.bus->WithFunction([&] { error = Apply(*device.tavra, command, answer); });
    // Echoed, scripted or newly due IN data: parked IN transfers try again.
    device.bus->DeviceChanged();
    done(error, std::move(answer));
  });
}

bool PnpManager::UnplugAll() {
  {
    std::lock_guard guard(lock_);
    // Reports done only when nothing is queued or draining, nothing is counted as plugged, and the
    // driver is unloaded. While unplugging_ is set, further calls post nothing and return false.
    if (queue_.empty() && !draining_ && plugged_ == 0 && !driverLoaded_) return true;
    if (unplugging_) return false;
    unplugging_ = true;
  }
  Post([this] {
    while (!ports_.empty()) Depart(ports_.begin()->first);
    RemoveDeparted();
    Mirror();
  });
  return false;
}

// Any thread may call this. It gives the counts as of the last Mirror.
uint32_t PnpManager::Plugged() const {
  std::lock_guard guard(lock_);
  return plugged_;
}

bool PnpManager::DriverLoaded() const {
  std::lock_guard guard(lock_);
  return driverLoaded_;
}

}  // namespace machine
