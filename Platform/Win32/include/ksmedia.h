// Kernel-streaming media identifiers that user mode and the kernel share: the
// filter categories a device interface is registered in, the audio data
// format GUIDs of a pin's data range, and the standard pin interface and
// medium sets; the audio filters' node types, wave formats, audio data
// ranges and position. Published values and layouts.
#pragma once

#include <guiddef.h>
#include <ks.h>

// {6994AD04-93EF-11D0-A3CC-00A0C9223196}
inline constexpr GUID KSCATEGORY_AUDIO = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// {DDA54A40-1E4C-11D1-A050-405705C10000}
inline constexpr GUID KSCATEGORY_TOPOLOGY = {
    0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}};

// {73647561-0000-0010-8000-00AA00389B71}
inline constexpr GUID KSDATAFORMAT_TYPE_AUDIO = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {6DBA3190-67BD-11CF-A0F7-0020AFD156E4}
inline constexpr GUID KSDATAFORMAT_SUBTYPE_ANALOG = {
    0x6DBA3190, 0x67BD, 0x11CF, {0xA0, 0xF7, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
// {0F6417D6-C318-11D0-A43F-00A0C9223196}
inline constexpr GUID KSDATAFORMAT_SPECIFIER_NONE = {
    0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// {1A8766A0-62CE-11CF-A5D6-28DB04C10000}
inline constexpr GUID KSINTERFACESETID_Standard = {
    0x1A8766A0, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
// {4747B320-62CE-11CF-A5D6-28DB04C10000}
inline constexpr GUID KSMEDIUMSETID_Standard = {
    0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
#define KSINTERFACE_STANDARD_STREAMING 0
#define KSINTERFACE_STANDARD_LOOPED_STREAMING 1
#define KSMEDIUM_TYPE_ANYINSTANCE 0

// ---- Audio filters ---------------------------------------------------------

// {65E8773D-8F56-11D0-A3B9-00A0C9223196}
inline constexpr GUID KSCATEGORY_RENDER = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// {65E8773E-8F56-11D0-A3B9-00A0C9223196}
inline constexpr GUID KSCATEGORY_CAPTURE = {
    0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// {507AE360-C554-11D0-8A2B-00A0C9255AC1}
inline constexpr GUID KSNODETYPE_DAC = {0x507AE360, 0xC554, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
// {4D837FE0-C555-11D0-8A2B-00A0C9255AC1}
inline constexpr GUID KSNODETYPE_ADC = {0x4D837FE0, 0xC555, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
// {DFF21FE5-F70F-11D0-B917-00A0C9223196}
inline constexpr GUID KSNODETYPE_SPDIF_INTERFACE = {
    0xDFF21FE5, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// {DFF21FE3-F70F-11D0-B917-00A0C9223196}
inline constexpr GUID KSNODETYPE_LINE_CONNECTOR = {
    0xDFF21FE3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// {DFF21CE1-F70F-11D0-B917-00A0C9223196}
inline constexpr GUID KSNODETYPE_SPEAKER = {
    0xDFF21CE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// {DFF21FE2-F70F-11D0-B917-00A0C9223196}
inline constexpr GUID KSNODETYPE_ANALOG_CONNECTOR = {
    0xDFF21FE2, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// {185FEDF9-9905-11D1-95A9-00C04FB925D3}
inline constexpr GUID KSAUDFNAME_RECORDING_CONTROL = {
    0x185FEDF9, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
// {185FEDF7-9905-11D1-95A9-00C04FB925D3}
inline constexpr GUID KSAUDFNAME_VOLUME_CONTROL = {
    0x185FEDF7, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
// {4A6D5FC4-7895-11D1-B069-00A0C9062802}
inline constexpr GUID KSMEMORY_TYPE_KERNEL_NONPAGED = {
    0x4A6D5FC4, 0x7895, 0x11D1, {0xB0, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x28, 0x02}};

// {00000001-0000-0010-8000-00AA00389B71}
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {00000092-0000-0010-8000-00AA00389B71}: AC-3 over S/PDIF.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL = {
    0x00000092, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {00000164-0000-0010-8000-00AA00389B71}: WMA Pro over S/PDIF.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO = {
    0x00000164, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {05589F81-C356-11CE-BF01-00AA0055595A}
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {518590A2-A184-11D0-8522-00C04FD9BAF3}
inline constexpr GUID KSDATAFORMAT_SPECIFIER_DSOUND = {
    0x518590A2, 0xA184, 0x11D0, {0x85, 0x22, 0x00, 0xC0, 0x4F, 0xD9, 0xBA, 0xF3}};

// {E725D360-62CC-11CF-A5D6-28DB04C10000}: music (MIDI) data.
inline constexpr GUID KSDATAFORMAT_TYPE_MUSIC = {
    0xE725D360, 0x62CC, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
// {1D262760-E957-11CF-A5D6-28DB04C10000}: a stream of KSMUSICFORMAT events.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MIDI = {
    0x1D262760, 0xE957, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
// {2CA15FA0-6CFE-11CF-A5D6-28DB04C10000}: the MIDI wire of a bridge pin.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MIDI_BUS = {
    0x2CA15FA0, 0x6CFE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
// {86C92E60-62E8-11CF-A5D6-28DB04C10000}: a MIDI port.
inline constexpr GUID KSMUSIC_TECHNOLOGY_PORT = {
    0x86C92E60, 0x62E8, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
// {DFF220F3-F70F-11D0-B917-00A0C9223196}
inline constexpr GUID KSNODETYPE_SYNTHESIZER = {
    0xDFF220F3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// {45FFAAA0-6E1B-11D0-BCF2-444553540000}
inline constexpr GUID KSPROPSETID_Audio = {
    0x45FFAAA0, 0x6E1B, 0x11D0, {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
#define KSPROPERTY_AUDIO_POSITION 5

#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_DOLBY_AC3_SPDIF 0x0092
#define WAVE_FORMAT_WMASPDIF 0x0164
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE
#define SPEAKER_FRONT_LEFT 0x1
#define SPEAKER_FRONT_RIGHT 0x2

#pragma pack(push, 1)
typedef struct {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX;

typedef struct {
  WAVEFORMATEX Format;
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  GUID SubFormat;
} WAVEFORMATEXTENSIBLE, *PWAVEFORMATEXTENSIBLE;
#pragma pack(pop)

// A format with a WAVEFORMATEX specifier: the header, then the wave format.
typedef struct {
  KSDATAFORMAT DataFormat;
  WAVEFORMATEX WaveFormatEx;
} KSDATAFORMAT_WAVEFORMATEX, *PKSDATAFORMAT_WAVEFORMATEX;

typedef struct {
  ULONG Flags;
  ULONG Control;
  WAVEFORMATEX WaveFormatEx;
} KSDSOUND_BUFFERDESC, *PKSDSOUND_BUFFERDESC;

// A range of PCM audio formats a pin accepts.
typedef struct {
  KSDATARANGE DataRange;
  ULONG MaximumChannels;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
} KSDATARANGE_AUDIO, *PKSDATARANGE_AUDIO;

// A range of music formats a pin accepts.
typedef struct {
  KSDATARANGE DataRange;
  GUID Technology;
  ULONG Channels;
  ULONG Notes;
  ULONG ChannelMask;
} KSDATARANGE_MUSIC, *PKSDATARANGE_MUSIC;

// KSPROPERTY_AUDIO_POSITION's value: byte offsets in the pin's stream.
typedef struct {
  ULONGLONG PlayOffset;
  ULONGLONG WriteOffset;
} KSAUDIO_POSITION, *PKSAUDIO_POSITION;

static_assert(sizeof(WAVEFORMATEX) == 18 && sizeof(WAVEFORMATEXTENSIBLE) == 40);
static_assert(sizeof(KSDATARANGE_AUDIO) == 88 && sizeof(KSDATARANGE_MUSIC) == 96 && sizeof(KSAUDIO_POSITION) == 16);
