/*
 * Maps the driver's standard audio settings onto this module's seven ids. Gets ask the driver
 * through the root and fall back to the stored value when the read fails. Sets go through
 * WriteIfChanged, so the driver is written only when its current value differs. Driver change
 * notifications arrive in OnDriverValueChanged and are stored and notified through
 * UpdateAndNotify. ApplyStoredSettings pushes the stored rate, buffer size and clock source back
 * to the driver.
 */
#include "DeviceSpecific/CommonMiddleware/DriverStandardProperties.h"

#include "ParameterModules/ModuleChecks.h"
#include "DeviceSpecific/CommonMiddleware/RootModule.h"
#include "DeviceSpecific/CommonMiddleware/ValueForms.h"
#include "DeviceSpecific/Device.h"

namespace {

constexpr char kDriverStandardPropertiesSource[] = "CommonMiddleware\\DriverStandardProperties";

// Indexes: id - first.
enum : int {
  kBufferSizeRange = 0,
  kBufferSize = 1,
  kSampleRateList = 2,
  kSampleRate = 3,
  kClockSource = 4,
  kClockLock = 5,
  kClockSourceList = 6,
};

// The driver-value indexes of OnDriverValueChanged.
enum : uint32_t {
  kChangedRate = 0,
  kChangedRateList = 1,
  kChangedBufferSize = 3,
  kChangedBufferLimits = 4,
  kChangedClockSource = 5,
  kChangedClockSourceList = 6,
  kChangedClockLock = 7,
};

// Shared by the buffer-range get and its change notification, so both produce the same variant
// form.
VN::Variant Limits(const DriverBufferLimits &limits) { return MakeBufferSizeRange(BufferSizeRangeOf(limits)); }

}  // namespace

void LDriverStandardProperties::SetFirstParamID(LParameterizedModule *parent, int firstId, int third) {
  IDriverStandardProperties::SetFirstParamID(parent, firstId, third);
  CheckFirstParamID(*this, kDriverStandardPropertiesRange.offset, FindRoot(this),
                    {"LDriverStandardProperties::SetFirstParamID", kDriverStandardPropertiesSource, 32});
}

IDriver *LDriverStandardProperties::Driver() const {
  LRootModule *root = FindRoot(this);
  return root ? &root->GetDriver() : nullptr;
}

// Gives E_FAIL when no root is reachable; otherwise it gives the driver's status, where 0 means
// the value was read.
int LDriverStandardProperties::Read(int valueId, void *out, int size) const {
  IDriver *driver = Driver();
  return driver ? driver->GetValue(valueId, nullptr, 0, out, size) : E_FAIL;
}

VN::Variant LDriverStandardProperties::Stored(int index) const {
  return GetStoredParamValue(GetFirstParamID() + index);
}

void LDriverStandardProperties::UpdateAndNotify(int index, const VN::Variant &value) {
  UpdateParamValue(GetFirstParamID() + index, value);
  if (LRootModule *root = FindRoot(this)) root->NotifyParamValue(GetFirstParamID() + index, value);
}

// A list with fewer than two entries counts as unreadable, which guarantees that entries[1], read
// by RateChangeable, exists.
bool LDriverStandardProperties::ReadRateList(DriverRateList &list) const {
  return Read(DriverValueRateList, &list, sizeof(list)) == 0 && list.header.count >= 2;
}

bool LDriverStandardProperties::RateChangeable() const {
  DriverRateList list{};
  // An unreadable list, or a zero second entry, blocks both sample-rate and clock-source sets.
  return ReadRateList(list) && list.entries[1] != 0;
}

template <class T>
int LDriverStandardProperties::WriteIfChanged(int valueId, T value) {
  IDriver *driver = Driver();
  if (!driver) return E_FAIL;
  T current{};
  const int read = driver->GetValue(valueId, nullptr, 0, &current, sizeof(current));
  // An equal value returns the read's status without a write. For example, if the driver already
  // holds 48000.0 and 48000.0 is set, SetValue is never called.
  if (read < 0) return read;
  if (current == value) return read;
  return driver->SetValue(valueId, nullptr, 0, &value, sizeof(value));
}

int LDriverStandardProperties::WriteSampleRate(double rate) { return WriteIfChanged(DriverValueSampleRate, rate); }

int LDriverStandardProperties::WriteBufferSize(uint32_t size) { return WriteIfChanged(DriverValueBufferSize, size); }

int LDriverStandardProperties::WriteClockSource(uint32_t index) {
  return WriteIfChanged(DriverValueClockSourceIndex, index);
}

int LDriverStandardProperties::SetSampleRate(const VN::Variant &value) {
  // After the write, the parent device is told. The rate is then read back and that value is
  // stored and notified. If the read-back fails, the write's result is still returned and nothing
  // is stored.
  if (!RateChangeable()) return E_FAIL;
  const int written = WriteSampleRate(value.GetDouble());
  if (written < 0) return written;
  if (auto *device = dynamic_cast<LDevice *>(GetParent())) device->OnSampleRateChanged(value.GetDouble());
  double rate = 0;
  if (Read(DriverValueSampleRate, &rate, sizeof(rate)) != 0) return written;
  UpdateAndNotify(kSampleRate, DoubleValue(rate));
  return written;
}

int LDriverStandardProperties::SetParamValueLocal(int id, const VN::Variant &value) {
  switch (id - GetFirstParamID()) {
    case kBufferSize:
      // The int32 is reinterpreted as unsigned, so a negative size reaches the driver as a large
      // value.
      return WriteBufferSize(static_cast<uint32_t>(value.GetInt32()));
    case kSampleRate:
      return SetSampleRate(value);
    case kClockSource:
      return RateChangeable() ? WriteClockSource(static_cast<uint32_t>(value.GetInt32())) : E_FAIL;
    case kBufferSizeRange:
    case kSampleRateList:
    case kClockLock:
    case kClockSourceList:
      return E_FAIL;
    default:
      // Any offset outside the seven ids is a caller error.
      VN::ThrowException<std::logic_error>("", "LDriverStandardProperties::SetParamValueLocal", kDriverStandardPropertiesSource, 133);
  }
}

VN::Variant LDriverStandardProperties::GetParamValueLocal(int id) const {
  const int index = id - GetFirstParamID();
  switch (index) {
    case kBufferSizeRange: {
      DriverBufferLimits limits{};
      return Read(DriverValueBufferLimits, &limits, sizeof(limits)) == 0 ? Limits(limits) : Stored(index);
    }
    case kBufferSize: {
      uint32_t size = 0;
      return Read(DriverValueBufferSize, &size, sizeof(size)) == 0 ? Int32Value(static_cast<int32_t>(size)) : Stored(index);
    }
    case kSampleRateList: {
      DriverRateList list{};
      return ReadRateList(list) ? MakeSampleRateList(SampleRatesOf(list)) : Stored(index);
    }
    case kSampleRate: {
      double rate = 0;
      // If the driver read fails, the rate is taken from the rate-list variant: item 0 is read as
      // an index, and the item two places past it is returned. For example, item 0 = 1 returns
      // item 3. The list itself may come from the stored value.
      if (Read(DriverValueSampleRate, &rate, sizeof(rate)) == 0) return DoubleValue(rate);
      VN::Variant list = GetParamValueLocal(GetFirstParamID() + kSampleRateList);
      VN::Variant current, listed;
      list.GetListItem(0, current);
      list.GetListItem(current.GetInt32() + 2, listed);
      return listed;
    }
    case kClockSource: {
      uint32_t source = 0;
      return Read(DriverValueClockSourceIndex, &source, sizeof(source)) == 0 ? Int32Value(static_cast<int32_t>(source))
                                                                             : Stored(index);
    }
    case kClockLock: {
      uint32_t lock = 0;
      // A failed read reports the clock as locked rather than falling back to a stored value.
      return Read(DriverValueClockLock, &lock, sizeof(lock)) == 0 ? Int32Value(static_cast<int32_t>(lock))
                                                                  : VN::Variant(true);
    }
    case kClockSourceList: {
      DriverClockSourceList list{};
      return Read(DriverValueClockSourceList, &list, sizeof(list)) == 0 ? MakeClockSourceList(ClockSourcesOf(list)) : Stored(index);
    }
    default:
      VN::ThrowException<std::logic_error>("", "LDriverStandardProperties::GetParamValueLocal", kDriverStandardPropertiesSource, 300);
  }
}

// Only the settable values and the clock lock get defaults; the range and the lists keep whatever
// the store holds.
void LDriverStandardProperties::SetDefaults() {
  const int first = GetFirstParamID();
  UpdateParamValue(first + kBufferSize, Int32Value(256));
  UpdateParamValue(first + kSampleRate, DoubleValue(44100.0));
  UpdateParamValue(first + kClockSource, Int32Value(0));
  UpdateParamValue(first + kClockLock, VN::Variant(true));
}

int LDriverStandardProperties::ApplyStoredSettings() {
  // The rate and buffer-size write results are discarded.
  WriteSampleRate(Stored(kSampleRate).GetDouble());
  WriteBufferSize(static_cast<uint32_t>(Stored(kBufferSize).GetInt32()));
  return WriteClockSource(static_cast<uint32_t>(Stored(kClockSource).GetInt32()));
}

// A notification whose data does not have its form is dropped.
void LDriverStandardProperties::OnDriverValueChanged(const void *data, uint32_t size, uint32_t index) {
  // The incoming index is matched against the local enum; any other index is ignored.
  switch (index) {
    case kChangedRate: {
      double rate = 0;
      if (!ReadDriverData(data, size, rate)) return;
      UpdateAndNotify(kSampleRate, DoubleValue(rate));
      // This mirrors SetSampleRate: the parent device also learns of the new rate after it is
      // stored.
      if (auto *device = dynamic_cast<LDevice *>(GetParent())) device->OnSampleRateChanged(rate);
      return;
    }
    case kChangedRateList: {
      DriverRateList list{};
      // The same two-entry minimum as ReadRateList applies, so a short list is dropped.
      if (ReadDriverList(data, size, list) && list.header.count >= 2)
        UpdateAndNotify(kSampleRateList, MakeSampleRateList(SampleRatesOf(list)));
      return;
    }
    case kChangedBufferSize: {
      uint32_t bufferSize = 0;
      if (ReadDriverData(data, size, bufferSize)) UpdateAndNotify(kBufferSize, Int32Value(static_cast<int32_t>(bufferSize)));
      return;
    }
    case kChangedBufferLimits: {
      DriverBufferLimits limits{};
      if (ReadDriverData(data, size, limits)) UpdateAndNotify(kBufferSizeRange, Limits(limits));
      return;
    }
    case kChangedClockSource: {
      uint32_t source = 0;
      if (ReadDriverData(data, size, source)) UpdateAndNotify(kClockSource, Int32Value(static_cast<int32_t>(source)));
      return;
    }
    case kChangedClockSourceList: {
      DriverClockSourceList list{};
      if (ReadDriverList(data, size, list)) UpdateAndNotify(kClockSourceList, MakeClockSourceList(ClockSourcesOf(list)));
      return;
    }
    case kChangedClockLock: {
      uint32_t lock = 0;
      LRootModule *root = FindRoot(this);
      // The clock lock is notified but never stored, so its stored value stays at the default.
      if (root && ReadDriverData(data, size, lock))
        root->NotifyParamValue(GetFirstParamID() + kClockLock, Int32Value(static_cast<int32_t>(lock)));
      return;
    }
    default:
      return;
  }
}
