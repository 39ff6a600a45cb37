// The ASIO driver on the real kernel driver: a machine whose daemon loads the
// driver for the Tavras a test plugs, the package installed as the installer
// leaves it (modules, client library and broker under a folder with spaces,
// the ASIO registration), and the device monitor service's part played by
// the fixture (an instance key per device id with LastPath and Attached).
// The test process is the host: it creates the driver in process with
// CoCreateInstance, in the bitness it was built for.
#pragma once

#include <windows.h>

#include <AsioInterface.h>

#include <string>
#include <vector>

#include "ControlFilterFixture.h"
#include "Support/BrokerFixture.h"
#include "Support/BrokerPipeClient.h"

namespace AsioTesting {

inline constexpr bool kIs64 = TAVRA_TEST_BITNESS == 64;
inline constexpr char16_t kPackageFolder[] = u"C:\\Program Files\\Tavra";
inline constexpr char kNoHardware[] = "No hardware found or already in use!";

// One kernel-streaming request of the flight recorder's IRP ring.
struct KsRequestLine {
  uint32_t processId;
  std::string file;  // the file object, as the close lines name it
  uint32_t setData1;
  uint32_t id;
  uint32_t flags;
  bool operator==(const KsRequestLine &) const = default;
};

// Device ids of one device type: kDeviceIdText with its last digit
// replaced, so that the client library lists them in the order of that digit.
std::u16string DeviceIdText(char16_t last);

// A property fault rule of the kernel's plan.
machine::Machine::PropertyFault PropertyFault(const GUID &set, ULONG id, ULONG flags, uint32_t after, uint32_t times,
                                              NTSTATUS status, std::vector<uint8_t> answer = {});

class AsioDeviceFixture : public ControlFilterFixture, public BrokerTesting::InstanceRegistry {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Plugs a Tavra and writes the instance of `idText` (kDeviceIdText's form)
  // as the service would: LastPath the control filter's path, Attached.
  std::u16string Arrive(uint32_t port, const std::u16string &idText = BrokerTesting::kDeviceIdText);
  static void WriteDeviceInstance(const std::u16string &idText, const std::u16string &lastPath);
  // Starts the broker of the fixture's instance and joins it as a raw pipe
  // client, so that the test sees what the driver sends to the broker.
  void JoinBroker() { JoinBroker(m_pipe, BrokerTesting::kDeviceIdText); }
  // The same for the instance of `idText`, on `pipe`.
  void JoinBroker(BrokerTesting::BrokerPipeClient &pipe, const std::u16string &idText);

  IASIO *Create(const GUID &classId);
  // The Lowlat driver after a successful init; null (and a failure) else.
  IASIO *CreateInitialised();
  // Releases the driver and unloads what can be unloaded.
  void Release(IASIO *&driver);
  // Forgets a driver the test releases some other way (from inside one of
  // its host callbacks).
  void Disown(IASIO *driver);
  // Releases what a failed assertion left unreleased, so that its module is
  // not unloaded under its threads; TearDown calls it.
  void ReleaseUnreleased();
  std::vector<KsRequestLine> KsRequests(uint32_t processId);
  std::string ErrorText(IASIO *driver);
  // Thread objects across the machine (this process's and the brokers').
  long Threads();

  BrokerTesting::BrokerPipeClient m_pipe;

 private:
  std::vector<IASIO *> m_unreleased;
};

}  // namespace AsioTesting
