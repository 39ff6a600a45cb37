// Stand-ins for the MIDI engine's neighbours: the MIDI pin that owns a
// stream, and the device core that owns the port manager.
#pragma once

#include <algorithm>
#include <vector>

#include <MidiPortClient.h>
#include <MidiStreamClient.h>

// Records what an engine stream calls on its owner: each taken event with a copy of its bytes,
// counts of data announcements and format changes, and each returned buffer pointer.
class RecordingPin : public MidiStreamClient {
 public:
  struct Event {
    ULONGLONG time;
    std::vector<UCHAR> bytes;
    bool operator==(const Event &) const = default;
  };

  // With takes false every event is refused with 1, so the stream must queue it and nothing is
  // recorded.
  explicit RecordingPin(bool takes = true) : takes_(takes) {}

  LONG DeliverEvent(MidiStreamNode *, ULONGLONG time, const UCHAR *bytes, ULONG length, bool) override {
    if (!takes_) return 1;
    delivered.push_back({time, std::vector<UCHAR>(bytes, bytes + length)});
    return 0;
  }
  void OnDataAvailable(MidiStreamNode *) override { ++announcements; }
  void OnFormatChange(MidiStreamNode *) override { ++formatChanges; }
  void OnBufferReturned(MidiStreamNode *, const UCHAR *buffer) override { returned.push_back(buffer); }

  std::vector<Event> delivered;
  int announcements = 0;
  int formatChanges = 0;
  std::vector<const UCHAR *> returned;

 private:
  bool takes_;
};

class RecordingPortOwner : public MidiPortOwner {
 public:
  void EnableMidi(ULONG value) override { enables.push_back(value); }
  // Logs the record's id and echoes it back as the id in force.
  ULONG SetStreamFormat(const MidiPortRecord &record) override {
    formats.push_back(record.id);
    return record.id;
  }

  std::vector<ULONG> enables;
  std::vector<ULONG> formats;
};
