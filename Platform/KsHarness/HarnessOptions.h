// The audio-stack harness's command line (a tool that runs inside the
// machine, not a deliverable):
//
//   KsHarness [--category audio|render|capture|{GUID}] --name NAME [--pin N]
//             (--play ramp|notes|FILE | --record FILE) [--frames N] [--frame-bytes N]
//             [--pcm RATE,CHANNELS,BITS | --format {MAJOR},{SUB},{SPECIFIER} | --music midi]
//             [--report FILE] PATH...
//
// PATH...      candidate interface paths (\\?\...), as Machine::DeviceInterfaces
//              or `emhost` list them; the filter is the first whose path names
//              the category and whose interface key's "FriendlyName" is NAME.
// --category   the interface category (default audio).
// --pin        the pin id to create (default 0).
// --play       writes a ramp (RampSignal.h), MIDI notes (MusicFrames.h; with
//              --music only) or a file's bytes to the pin.
// --record     reads the pin's frames into FILE (with --music also read as
//              MIDI events and checked as the notes).
// --frames     how many frames (default 100; a played file ends sooner).
// --frame-bytes  bytes per frame (default 10 ms of the format).
// --pcm        a PCM format (default 48000,2,32), as WAVEFORMATEXTENSIBLE with
//              all bits valid.
// --format     a bare KSDATAFORMAT of these GUIDs: one-byte samples, one
//              channel (any other format family a filter streams).
// --music midi the MIDI music format (a bare KSDATAFORMAT: music, MIDI, no
//              specifier); frames carry KSMUSICFORMAT events, 96 bytes
//              (eight notes) unless --frame-bytes says otherwise.
// --report     where the report goes (lines "key value", see KsHarness.cpp).
//
// Options are parsed here, apart from the program, so that a fuzz target
// and unit tests reach the same code.
#pragma once

#include <guiddef.h>
#include <winnt.h>

#include <string>
#include <vector>

namespace KsHarness {

enum class Signal { Ramp, Notes, File };

struct Options {
  GUID category{};
  std::u16string name;
  ULONG pinId = 0;
  bool play = false;  // else record
  Signal signal = Signal::Ramp;
  std::u16string file;  // played or recorded
  ULONG frames = 100;
  ULONG frameBytes = 0;  // 0: 10 ms of the format
  bool pcm = true;
  bool music = false;  // --music midi
  ULONG rate = 48000;
  ULONG channels = 2;
  ULONG bits = 32;
  GUID major{}, subFormat{}, specifier{};  // --format
  std::u16string report;
  std::vector<std::u16string> paths;

  // Bytes of one sample and of one sample frame of the format.
  ULONG SampleBytes() const { return pcm ? bits / 8 : 1; }
  ULONG BlockBytes() const { return SampleBytes() * (pcm ? channels : 1); }
  ULONG FrameBytes() const;
};

// The options of argv[1..]; false with a one-line reason for anything it
// does not understand, a value out of range, or a required part missing.
bool ParseOptions(const std::vector<std::u16string> &arguments, Options &options, std::string &error);

}  // namespace KsHarness
