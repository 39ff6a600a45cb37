// Ids 11-13: the panel's ASIO monitor switch and the host's low-latency
// monitoring (enable flag and on/off), combined into one monitor mode that
// the device module writes; also the host's monitor gains.
#pragma once

#include <cstdint>

#include "ParameterModules/LeafModules.h"

class LHostControl : public IHostControl {
 public:
  void SetFirstParamID(LParameterizedModule *parent, int firstId, int third) override;
  int SetParamValueLocal(int id, const VN::Variant &value) override;
  VN::Variant GetParamValueLocal(int id) const override;

  void SetDefaults();
  // Host control released: enable and on cleared, then applied.
  void Reset();
  // Notifies id 12's effective value and writes the mode; the write's result.
  int Apply();
  int SetHostMonitorEnable(bool enable);
  int SetHostMonitorState(bool on);
  int WriteMonitorGains(uint32_t channel, double gainA, double gainB);

  bool IsEffective() const { return m_effective; }

 private:
  bool Stored(int index) const;

  bool m_effective = false;
};

// A gain in dB as the device's 1/256 dB word: below -127 dB, and not a
// number, is the mute word 0x8000; values past the word's range are clamped.
uint16_t MonitorGainWord(double gain);
