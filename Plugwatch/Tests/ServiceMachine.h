// What the service's machine tests do to the device monitor service: start
// it and wait until it runs, and hand it a device-interface event as the
// machine would send it (for paths no present device has).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <dbt.h>

#include <machine/Machine.h>
#include <machine/WaitUntil.h>

#include <cstring>
#include <string>
#include <vector>

inline void StartServiceAndWait(machine::Machine &machine, const std::u16string &name) {
  ASSERT_EQ(machine.StartService(name), 0u);
  ASSERT_TRUE(machine::WaitUntil([&] {
    auto status = machine.QueryService(name);
    return status && status->state == SERVICE_RUNNING;
  }));
}

inline void SendInterfaceEvent(machine::Machine &machine, const std::u16string &name, DWORD eventType,
                               const GUID &category, const std::u16string &path) {
  std::vector<uint8_t> record(28 + (path.size() + 1) * 2, 0);
  const DWORD head[3] = {static_cast<DWORD>(record.size()), DBT_DEVTYP_DEVICEINTERFACE, 0};
  std::memcpy(record.data(), head, sizeof head);
  std::memcpy(record.data() + 12, &category, 16);
  std::memcpy(record.data() + 28, path.c_str(), (path.size() + 1) * 2);
  ASSERT_EQ(machine.ControlService(name, SERVICE_CONTROL_DEVICEEVENT, eventType, record).error, 0u);
}
