// The demo's first program: run inside the emulated machine, it shows what it
// received as its command line and the framework's values at work, and prints
// a short report to its standard output (the machine's console log).
#include <windows.h>
#include <processthreadsapi.h>

#include <cstdio>
#include <exception>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/Variant.h"
#include "Utilities/Storage/VariantEx.h"

namespace {

void PrintBlock(const char *label, const VN::Variant &value) {
  // The loop below treats WriteBlock's result as the count of bytes written into these 64.
  BYTE block[64];
  HRESULT written = value.WriteBlock(block, sizeof block);
  std::printf("  %-22s", label);
  // Groups the hex bytes in fours: a space follows each fourth byte (i = 3, 7, 11, ...).
  for (HRESULT i = 0; i < written; ++i) std::printf("%02X%s", block[i], i % 4 == 3 ? " " : "");
  VN::VariantEx back;
  // Reading the block back into a fresh VariantEx shows the round trip; any result other than S_OK
  // is marked as refused.
  HRESULT read = back.ReadBlock(block, static_cast<size_t>(written));
  std::printf(" -> reads back as %s%s\n", back.ToString().ToNarrow().GetChars(), read == S_OK ? "" : " (refused)");
}

void ShowValues() {
  std::printf("Parameter values and their serialised blocks:\n");
  VN::Variant rate;
  rate.SetInt32(48000);
  PrintBlock("sample rate 48000", rate);
  VN::Variant gain;
  gain.SetDouble(-6.5);
  PrintBlock("gain -6.5 dB", gain);
  VN::Variant name;
  name.SetString("Tavra");
  PrintBlock("device name", name);
  LONGLONG token = 0x0123456789ABLL;
  VN::Variant connection;
  // Stores the token's 8 bytes (sizeof LONGLONG) as data, so its block carries the bytes
  // themselves.
  connection.SetFromData(3, &token, sizeof token);
  PrintBlock("connection token", connection);

  // The first byte, 0x20, is the 32 the message names, but the array holds only 13 bytes, so a
  // read that checks the claimed size against the bytes given refuses it.
  BYTE truncated[] = {0x20, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x80};
  VN::VariantEx target;
  std::printf("  a block claiming 32 bytes with 13 present is %s\n",
              VN::Variant::ReadBlock(target, truncated, sizeof truncated) == S_OK ? "accepted" : "refused");
}

void ShowException() {
  std::printf("A misuse of a counted object, as the framework reports it:\n");
  VN::RCPtr<VN::LRefCountedObject> object(new VN::LRefCountedObject);
  try {
    // Only a std::exception is caught here and its what() text printed; any other exception leaves
    // the function.
    object->Undo();
  } catch (const std::exception &e) {
    std::printf("  %s\n", e.what());
  }
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  // GetCommandLineW gives the whole line, program name included, while argv from index 1 lists
  // only the arguments.
  VN::StringW commandLine(GetCommandLineW());
  std::printf("FrameworkTour started with the command line: %s\n", commandLine.ToNarrow().GetChars());
  for (int i = 1; i < argc; ++i) std::printf("  argument %d: %s\n", i, VN::StringW(argv[i]).ToNarrow().GetChars());
  std::printf("\n");
  ShowValues();
  std::printf("\n");
  ShowException();
  // Flushes so the whole report reaches the console log before the program returns.
  std::fflush(stdout);
  return 0;
}
