/*
 * Builds the byte block a pin create takes: a zero-initialised KSPIN_CONNECT with the standard
 * interface and medium, the options' pin id and normal priority, followed directly by a data
 * format. Without options.pcm the format is a bare KSDATAFORMAT of the options' three GUIDs. With
 * it, the format is a KSDATAFORMAT header followed by a WAVEFORMATEXTENSIBLE built from the
 * options' rate, channels and bits.
 */
#include "PinConnect.h"

#include <ks.h>
#include <ksmedia.h>

#include <cstring>

namespace KsHarness {

namespace {

// Header and wave format kept together, so one FormatSize (104 bytes) covers both.
struct PcmFormat {
  KSDATAFORMAT header;
  WAVEFORMATEXTENSIBLE wave;
};

}  // namespace

std::vector<uint8_t> PinConnect(const Options &options) {
  // Value-initialised, so PinToHandle stays null and the medium's Id and the flags stay zero.
  KSPIN_CONNECT connect{};
  connect.Interface.Set = KSINTERFACESETID_Standard;
  connect.Medium.Set = KSMEDIUMSETID_Standard;
  connect.PinId = options.pinId;
  connect.Priority = {0x40000000, 1};  // KSPRIORITY_NORMAL, the first subclass
  std::vector<uint8_t> bytes(sizeof connect);
  std::memcpy(bytes.data(), &connect, sizeof connect);
  if (!options.pcm) {
    KSDATAFORMAT format{};
    // SampleSize is left zero here.
    format.FormatSize = sizeof format;
    format.MajorFormat = options.major;
    format.SubFormat = options.subFormat;
    format.Specifier = options.specifier;
    const auto *raw = reinterpret_cast<const uint8_t *>(&format);
    bytes.insert(bytes.end(), raw, raw + sizeof format);
    return bytes;
  }
  PcmFormat format{};
  format.header.FormatSize = sizeof format;
  format.header.SampleSize = options.BlockBytes();
  format.header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  format.header.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  format.header.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  auto align = static_cast<WORD>(options.BlockBytes());
  // nAvgBytesPerSec is rate times block: 48000 × 8 = 384000 for the defaults. cbSize 22 is the
  // extensible part past WAVEFORMATEX (40 − 18).
  format.wave.Format = {WAVE_FORMAT_EXTENSIBLE,
                        static_cast<WORD>(options.channels),
                        options.rate,
                        options.rate * align,
                        align,
                        static_cast<WORD>(options.bits),
                        22};
  format.wave.Samples.wValidBitsPerSample = static_cast<WORD>(options.bits);
  format.wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  const auto *raw = reinterpret_cast<const uint8_t *>(&format);
  bytes.insert(bytes.end(), raw, raw + sizeof format);
  return bytes;
}

}  // namespace KsHarness
