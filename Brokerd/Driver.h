// The driver access: the broker's only contact with the kernel driver of one
// attached device. It reads and writes the driver's private properties by
// DriverValueID, follows the driver's two events on a thread each, and turns
// property changes into driver notifications for its receiver.
//
// Locks: the receiver lock is held across a refresh, which reads the device
// and delivers what changed as one exclusive step of the receiver (driver
// access, then the root's lock), so a client's set never comes between the
// read and the deliveries. The property cache has a lock of its own that is
// never held while anything outside the filter is called, so gets and sets
// from threads that hold the root's lock never wait for a delivery. A set
// records its value in the cache before the request is sent (and restores
// the old value when the request fails), under the cache lock, so the
// settings event that the write itself causes finds nothing changed.
#pragma once

#include <cstdint>
#include <vector>

#include "ControlFilter.h"
#include "IDriver.h"
#include "KernelEvent.h"
#include "ObjectBase/Mutex.h"
#include "SystemServices/EventGatedThreader.h"
#include "SystemServices/ThreadWorker.h"

class LDriver : public IDriver, public VN::LThreadWorker {
 public:
  static VN::RCPtr<LDriver> Create(const VN::StringW &path, const VN::RCPtr<IControlFilterOpener> &opener);
  ~LDriver() override;

  void SetNotificationReceiver(IDriverNotificationReceiver *receiver) override;
  int GetValue(int id, const void *in, int inSize, void *out, int outSize) override;
  int SetValue(int id, const void *in, int inSize, const void *value, int valueSize) override;

  // The event threads' work: the event that was signalled is the parameter.
  int Run(const VN::RCPtr<VN::LRefCountedObject> &event) override;
  // The last outside release: both events disabled, both threads stopped.
  HRESULT ReleaseInternalReferences() override;

  const VN::StringW &GetPath() const { return m_path; }

 private:
  struct Notification {
    int id;
    std::vector<uint8_t> data;
  };
  struct PropertyCache {
    ULONG sampleRate = 0;
    ULONG clockLock = 0;
    ClockSourceSelection clock{};
    ULONG bufferSize = 0;
    DirectStreamingBufferLimits limits{};
    ULONG streaming = 0;
    RateStatus rateStatus{};
    ULONG productOption = 0;
    ULONG flagA = 0;
    ULONG flagB = 0;
    ClockSourceIdentifier lastIdentifier{};
    SampleRateAt lastRate{};
  };

  struct WordProperty {
    int id;
    ULONG property;
    ULONG PropertyCache::*cached;
  };

  LDriver(const VN::StringW &path, const VN::RCPtr<IControlFilterOpener> &opener);
  // Only for the ids that are one u32 property.
  static const WordProperty &WordPropertyOf(int id);

  bool Property(const GUID &set, ULONG id, ULONG flags, void *data, DWORD size);
  bool IndexedGet(ULONG id, ULONG index, void *data, DWORD size);
  bool ReadWord(ULONG id, ULONG *value, ULONG *cached);
  int WriteWord(ULONG id, ULONG value, ULONG *cached);
  bool ReadRateList(DriverRateList &list);
  bool ReadClockSourceList(DriverClockSourceList &list);
  int ReadVersionText(bool firmware, void *out, int outSize);
  int UsbRequest(int id, ULONG flags, const void *in, int inSize, const void *data, int dataSize, void *out,
                 int outSize);
  int SetClockSourceIndex(ULONG index);
  void RefreshDeviceState();
  void ReadAndDeliverChanges();
  void CollectChanges(std::vector<Notification> &changes);

  VN::StringW m_path;
  VN::RCPtr<IControlFilter> m_filter;
  VN::RCPtr<LKernelEvent> m_settingsEvent;
  VN::RCPtr<LKernelEvent> m_requestEvent;
  VN::RCPtr<VN::LEventGatedThreader> m_settingsThreader;
  VN::RCPtr<VN::LEventGatedThreader> m_requestThreader;
  VN::Mutex m_lock;
  IDriverNotificationReceiver *m_receiver = nullptr;
  VN::Mutex m_cacheLock;
  PropertyCache m_cache;
};
