// Ids 2-8: buffer sizes, sample rate and rate list, clock source, clock lock
// and clock-source list. Gets read the driver and fall back to the stored
// values; sets write the driver only when its value differs; driver changes
// are stored and notified; a device that has just become ready receives the
// stored rate, buffer size and clock source.
#pragma once

#include <cstdint>

#include "IDriver.h"
#include "ParameterModules/LeafModules.h"

class LDriverStandardProperties : public IDriverStandardProperties {
 public:
  void SetFirstParamID(LParameterizedModule *parent, int firstId, int third) override;
  int SetParamValueLocal(int id, const VN::Variant &value) override;
  VN::Variant GetParamValueLocal(int id) const override;

  void SetDefaults();
  // The clock source write's result.
  int ApplyStoredSettings();
  // index = DriverValueID + 1024.
  void OnDriverValueChanged(const void *data, uint32_t size, uint32_t index);

  int WriteSampleRate(double rate);
  int WriteBufferSize(uint32_t size);
  int WriteClockSource(uint32_t index);

 private:
  IDriver *Driver() const;
  int Read(int valueId, void *out, int size) const;
  // The driver's current value first: a negative read is returned, an equal
  // value is not written again.
  template <class T>
  int WriteIfChanged(int valueId, T value);
  bool ReadRateList(DriverRateList &list) const;
  bool RateChangeable() const;
  int SetSampleRate(const VN::Variant &value);
  void UpdateAndNotify(int index, const VN::Variant &value);
  VN::Variant Stored(int index) const;
};
