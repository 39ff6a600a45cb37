// libFuzzer entry for the event log's reader: any text reads as the records
// of its good lines, and a record written back reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <machine/EventLog.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (const machine::EventRecord &record :
       machine::ParseEventLog(std::string_view(reinterpret_cast<const char *>(data), size))) {
    std::string line = machine::FormatEventLine(record);
    line.pop_back();
    auto again = machine::ParseEventLine(line);
    if (!again || machine::FormatEventLine(*again) != machine::FormatEventLine(record)) std::abort();
  }
  return 0;
}
