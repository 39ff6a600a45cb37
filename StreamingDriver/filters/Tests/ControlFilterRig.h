// The driver with a started Tavra whose control filter test processes open
// by its interface path, and the property and event requests they send it.
#pragma once

#include <gtest/gtest.h>

#include <PrivatePropertySets.h>
#include <ksmedia.h>
#include <winioctl.h>

#include <kernel/FakeProcess.h>

#include <cstring>
#include <string>

#include "DriverFixture.h"

class ControlFilterRig : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
    path = InterfacePath();
    ASSERT_FALSE(path.empty());
  }
  static std::u16string InterfacePath() { return ControlFilterPath(); }

 public:
  // A property request of `flags` on an open file; an index makes it the
  // 32-byte indexed request.
  static NTSTATUS Property(Kernel::FakeProcess &process, HANDLE file, const GUID &set, ULONG id, ULONG flags,
                           void *data, ULONG length, ULONG_PTR *returned = nullptr, const ULONG *index = nullptr) {
    IndexedPropertyRequest request{};
    request.property.Set = set;
    request.property.Id = id;
    request.property.Flags = flags;
    if (index) request.index = *index;
    ULONG_PTR ignored = 0;
    return process.IoControl(file, IOCTL_KS_PROPERTY, &request,
                             index ? sizeof(IndexedPropertyRequest) : sizeof(KSPROPERTY), data, length,
                             returned ? returned : &ignored);
  }
  static NTSTATUS Get(Kernel::FakeProcess &process, HANDLE file, const GUID &set, ULONG id, void *data,
                      ULONG length, ULONG_PTR *returned = nullptr) {
    return Property(process, file, set, id, KSPROPERTY_TYPE_GET, data, length, returned);
  }
  static NTSTATUS Set(Kernel::FakeProcess &process, HANDLE file, const GUID &set, ULONG id, void *data,
                      ULONG length) {
    return Property(process, file, set, id, KSPROPERTY_TYPE_SET, data, length);
  }
  static NTSTATUS SetWord(Kernel::FakeProcess &process, HANDLE file, const GUID &set, ULONG id, ULONG value) {
    return Set(process, file, set, id, &value, sizeof value);
  }
  // Enables event `id` of `set` to set `event`; `data` must stay where it is
  // until the event is disabled.
  static NTSTATUS Enable(Kernel::FakeProcess &process, HANDLE file, const GUID &set, ULONG id, HANDLE event,
                         KSEVENTDATA &data, ULONG dataLength = sizeof(KSEVENTDATA)) {
    KSEVENT request{};
    request.Set = set;
    request.Id = id;
    request.Flags = KSEVENT_TYPE_ENABLE;
    std::memset(&data, 0, sizeof data);
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = event;
    ULONG_PTR returned = 0;
    return process.IoControl(file, IOCTL_KS_ENABLE_EVENT, &request, sizeof request, &data, dataLength, &returned);
  }

 protected:
  std::u16string path;
};
