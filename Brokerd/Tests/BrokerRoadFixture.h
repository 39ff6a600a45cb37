// The first full road as tests see it: the real broker program, the client
// library, the real driver and a simulated Tavra in one machine (real-time
// kernel). The fixture plays the installer and the device monitor service:
// it writes the instance key, and at each plug the control filter's path as
// LastPath and Attached true, at each unplug Attached false. Clients are the
// library (loaded into the test process, which starts the broker) and a raw
// pipe client beside it.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Binding/ZADI_Parmlink.h"
#include "CallbackJournal.h"
#include "ControlFilterFixture.h"
#include "Protocol/ParamIds.h"
#include "Support/BrokerFixture.h"
#include "Support/BrokerPipeClient.h"

namespace BrokerTesting {

inline constexpr char16_t kRoadLibraryPath[] = u"C:\\Tavra\\Parmlink.dll";
inline constexpr char16_t kRoadBrokerPath[] = u"C:\\Tavra\\Brokerd.exe";
inline constexpr uint32_t kRoadPort = 1;

// A sampling-frequency SET (class, interface 1, the internal clock 0x81)
// and a clock-selector request (entity 0x80) as the device logs them.
bool IsRateSet(const machine::TavraControlRecord &r);
bool IsSelectorRequest(const machine::TavraControlRecord &r);
std::vector<int32_t> Int32List(const VN::Variant &value);
// The ids notified, without attach synchronisations.
std::vector<int> Ids(const std::vector<BrokerPipeClient::Notification> &notifications);

class BrokerRoadFixture : public ControlFilterFixture, public InstanceRegistry {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The library lists the instance and connects, which starts the broker;
  // the pipe client joins and both are synchronised.
  void Connect();
  // Everything queued before it has reached both clients.
  void Synchronise();
  // The service's part at a plug and at an unplug.
  std::u16string Arrive(uint32_t port);
  void Depart(uint32_t port);
  // Until the attach state and the sequence that follows it, which ends
  // with the clock lock, have reached both clients (a device-ready or a
  // device-gone sequence); what the pipe client received from that attach
  // state on, without attach synchronisations.
  std::vector<BrokerPipeClient::Notification> WaitForSequence();
  std::vector<machine::TavraControlRecord> DeviceLog();

  // Loaded from the machine once the library is installed.
  std::unique_ptr<ZADI_Parmlink> m_link;
  ZADI_DeviceID m_id{};
  CallbackJournal m_journal;
  BrokerPipeClient m_pipe;
};

}  // namespace BrokerTesting
