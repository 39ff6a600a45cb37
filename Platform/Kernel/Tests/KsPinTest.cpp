// Contract tests of the stand-in's run-time factories, pins, processing and
// stream pointers, on the pin test filter (KsPinTestDriver), in the same
// kernel modes as the rest of the stand-in's contract.
#include <algorithm>
#include <thread>

#include <ksmedia.h>
#include <winioctl.h>

#include "KsPinTestDriver.h"
#include "KsStandInFixture.h"

namespace {

using KsPinTest::TheLog;
using Calls = std::vector<std::string>;

std::vector<UCHAR> ConnectBytes(ULONG pinId, const GUID &subFormat, ULONG formatSize = sizeof(KSDATAFORMAT)) {
  KSPIN_CONNECT connect{};
  connect.Interface.Set = KSINTERFACESETID_Standard;
  connect.Medium.Set = KSMEDIUMSETID_Standard;
  connect.PinId = pinId;
  KSDATAFORMAT format{};
  format.FormatSize = formatSize;
  format.MajorFormat = KsPinTest::kMajor;
  format.SubFormat = subFormat;
  format.Specifier = KsPinTest::kSpecifier;
  std::vector<UCHAR> bytes(sizeof connect + sizeof format);
  std::memcpy(bytes.data(), &connect, sizeof connect);
  std::memcpy(bytes.data() + sizeof connect, &format, sizeof format);
  return bytes;
}

// The test minidriver's device with the pin filter's run-time factory,
// enabled, and a process that opened the filter.
template <typename Mode>
class KsPinTestFixture : public KsStandInTest<Mode> {
 protected:
  void SetUp() override {
    KsStandInTest<Mode>::SetUp();
    TheLog().Reset();
    bus = &this->Plug();
    fdo = bus->Pdo()->AttachedDevice;
    ASSERT_EQ(KsCreateFilterFactory(fdo, &KsPinTest::kFilter, reference, nullptr, KSCREATE_ITEM_FREEONSTOP, nullptr,
                                    nullptr, &factory),
              STATUS_SUCCESS);
    ASSERT_EQ(KsFilterFactorySetDeviceClassesState(factory, TRUE), STATUS_SUCCESS);
    process = &this->NewProcess();
    ASSERT_EQ(Paths(KsPinTest::kCategory).size(), 1u);
    filter = process->OpenFile(Paths(KsPinTest::kCategory)[0]);
    ASSERT_NE(filter, nullptr);
  }
  void TearDown() override {
    TheLog().Reset();
    KsStandInTest<Mode>::TearDown();
  }

  HANDLE OpenPin(ULONG pinId, const GUID &subFormat = KsPinTest::kSubA, NTSTATUS *status = nullptr,
                 ULONG formatSize = sizeof(KSDATAFORMAT)) {
    std::vector<UCHAR> bytes = ConnectBytes(pinId, subFormat, formatSize);
    return process->OpenRelated(filter, KSSTRING_Pin u"\\", bytes.data(), static_cast<ULONG>(bytes.size()), status);
  }
  NTSTATUS SetState(HANDLE pin, KSSTATE state) {
    KSPROPERTY property{{{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET}}};
    return process->IoControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state, nullptr);
  }
  KSSTATE GetState(HANDLE pin) {
    KSPROPERTY property{{{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET}}};
    KSSTATE state = KSSTATE_RUN;
    EXPECT_EQ(process->IoControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state, nullptr),
              STATUS_SUCCESS);
    return state;
  }
  NTSTATUS SetMasterClock(HANDLE pin, HANDLE clock) {
    KSPROPERTY property{{{KSPROPSETID_Stream, KSPROPERTY_STREAM_MASTERCLOCK, KSPROPERTY_TYPE_SET}}};
    return process->IoControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &clock, sizeof clock, nullptr);
  }

  // One frame: its header and data in memory the process shares with the
  // kernel.
  struct Frame {
    KSSTREAM_HEADER *header;
    Kernel::FakeProcess::IoRequest request;
  };
  Frame Send(HANDLE pin, ULONG bytes, bool read = true, ULONG dataUsed = 0) {
    auto *header = static_cast<KSSTREAM_HEADER *>(process->AllocateShared(sizeof(KSSTREAM_HEADER) + bytes));
    header->Size = sizeof(KSSTREAM_HEADER);
    header->FrameExtent = bytes;
    header->DataUsed = dataUsed;
    header->Data = header + 1;
    return {header, process->StartIoControl(pin, read ? IOCTL_KS_READ_STREAM : IOCTL_KS_WRITE_STREAM, nullptr, 0,
                                            header, sizeof(KSSTREAM_HEADER))};
  }
  // One request of several frames: the header array, then each frame's
  // data, in shared memory.
  struct Frames {
    KSSTREAM_HEADER *headers;
    Kernel::FakeProcess::IoRequest request;
  };
  Frames SendFrames(HANDLE pin, ULONG count, ULONG bytes, bool read = true) {
    auto *headers = static_cast<KSSTREAM_HEADER *>(process->AllocateShared(count * (sizeof(KSSTREAM_HEADER) + bytes)));
    auto *data = reinterpret_cast<UCHAR *>(headers + count);
    for (ULONG i = 0; i < count; ++i) {
      headers[i] = {};
      headers[i].Size = sizeof(KSSTREAM_HEADER);
      headers[i].FrameExtent = bytes;
      headers[i].DataUsed = read ? 0 : bytes - i;
      headers[i].Data = data + i * bytes;
    }
    return {headers, process->StartIoControl(pin, read ? IOCTL_KS_READ_STREAM : IOCTL_KS_WRITE_STREAM, nullptr, 0,
                                             headers, count * sizeof(KSSTREAM_HEADER))};
  }
  // The kernel is idle: every processing asked for has run.
  void Settle() { EXPECT_TRUE(this->host.WaitIdle()); }

  WCHAR reference[10] = u"PINFILTER";
  KsTest::Bus *bus = nullptr;
  PDEVICE_OBJECT fdo = nullptr;
  PKSFILTERFACTORY factory = nullptr;
  Kernel::FakeProcess *process = nullptr;
  HANDLE filter = nullptr;
};

TYPED_TEST_SUITE(KsPinTestFixture, Modes);

std::string Text(const std::u16string &text) { return std::string(text.begin(), text.end()); }

// A run-time factory's interface carries its reference string, follows
// KsFilterFactorySetDeviceClassesState, has its parameters key where user
// mode reads it, and goes at the device's stop when made to.
TYPED_TEST(KsPinTestFixture, RunTimeFactoryInterfaceAndKey) {
  std::u16string path = Paths(KsPinTest::kCategory)[0];
  EXPECT_EQ(Text(path.substr(path.size() - 10)), "\\PINFILTER");
  PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(this->factory);
  ASSERT_NE(link, nullptr);
  std::u16string linkText(link->Buffer, link->Length / sizeof(WCHAR));
  EXPECT_EQ(Text(Kernel::DeviceInterfaceKeyPath(linkText)), Text(Kernel::DeviceInterfaceKeyPath(path)));

  HANDLE key = nullptr;
  ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(link, KEY_WRITE, &key), STATUS_SUCCESS);
  WCHAR value[] = u"Pins";
  UNICODE_STRING name{24, 26, const_cast<PWSTR>(u"FriendlyName")};
  EXPECT_EQ(ZwSetValueKey(key, &name, 0, REG_SZ, value, sizeof value), STATUS_SUCCESS);
  ZwClose(key);
  std::u16string keyPath = u"\\Registry\\Machine\\" + Kernel::DeviceInterfaceKeyPath(path);
  std::string keyText = Text(keyPath);
  std::transform(keyText.begin(), keyText.end(), keyText.begin(), [](char c) { return std::tolower(c); });
  EXPECT_NE(keyText.find("\\deviceclasses\\{7b2e0c01-3c4d-4e5f-8091-a2b3c4d5e6f7}\\##?#"), std::string::npos);
  EXPECT_NE(keyText.find("#{7b2e0c01-3c4d-4e5f-8091-a2b3c4d5e6f7}\\#pinfilter\\device parameters"), std::string::npos)
      << keyText;
  UNICODE_STRING keyName{static_cast<USHORT>(keyPath.size() * 2), static_cast<USHORT>(keyPath.size() * 2),
                         keyPath.data()};
  OBJECT_ATTRIBUTES attributes{sizeof(OBJECT_ATTRIBUTES), nullptr, &keyName, OBJ_KERNEL_HANDLE, nullptr, nullptr};
  ASSERT_EQ(ZwOpenKey(&key, KEY_READ, &attributes), STATUS_SUCCESS);
  UCHAR buffer[128];
  ULONG length = 0;
  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValueFullInformation, buffer, sizeof buffer, &length), STATUS_SUCCESS);
  auto *full = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer);
  EXPECT_EQ(std::u16string(reinterpret_cast<PWSTR>(buffer + full->DataOffset)), u"Pins");
  ZwClose(key);

  EXPECT_EQ(KsFilterFactorySetDeviceClassesState(this->factory, FALSE), STATUS_SUCCESS);
  EXPECT_TRUE(Paths(KsPinTest::kCategory).empty());
  EXPECT_EQ(KsFilterFactorySetDeviceClassesState(this->factory, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(Paths(KsPinTest::kCategory).size(), 1u);
  // The stop takes the factory away from new opens at once and frees it
  // with the last filter.
  EXPECT_EQ(Pnp(this->bus->Pdo(), IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(Pnp(this->bus->Pdo(), IRP_MN_START_DEVICE), STATUS_SUCCESS);
  EXPECT_TRUE(Paths(KsPinTest::kCategory).empty());
  EXPECT_TRUE(this->process->CloseHandle(this->filter));
}

// The device's factories are walked child by sibling. Deleting one (by
// KsDeleteFilterFactory or by freeing the device's create items with it as
// context) takes its interfaces and its place in the walk at once; an open
// filter keeps it, pins included, until that filter closes. Created again
// with the same reference string, it has the same interface path, and new
// opens reach the new factory.
TYPED_TEST(KsPinTestFixture, DeletedFactoryLivesUntilItsLastFilterCloses) {
  PKSDEVICE device = KsGetDeviceForDeviceObject(this->fdo);
  auto walk = [&] {
    std::vector<PKSFILTERFACTORY> factories;
    KsAcquireDevice(device);
    for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(device); f != nullptr;
         f = KsFilterFactoryGetNextSiblingFilterFactory(f))
      factories.push_back(f);
    KsReleaseDevice(device);
    return factories;
  };
  std::vector<PKSFILTERFACTORY> before = walk();
  ASSERT_EQ(before.size(), 2u);  // the descriptor's factory, then the run-time one
  EXPECT_EQ(before[1], this->factory);
  EXPECT_EQ(KsGetNextSibling(this->factory), nullptr);
  std::u16string path = Paths(KsPinTest::kCategory)[0];

  EXPECT_EQ(KsFreeObjectCreateItemsByContext(KsDeviceHeaderOf(device), this->factory), STATUS_SUCCESS);
  EXPECT_EQ(walk(), std::vector<PKSFILTERFACTORY>{before[0]});
  EXPECT_TRUE(Paths(KsPinTest::kCategory).empty());
  EXPECT_EQ(KsFreeObjectCreateItemsByContext(KsDeviceHeaderOf(device), this->factory), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(this->process->OpenFile(path), nullptr);
  HANDLE pin = this->OpenPin(KsPinTest::kIn);
  EXPECT_NE(pin, nullptr);

  PKSFILTERFACTORY again = nullptr;
  ASSERT_EQ(KsCreateFilterFactory(this->fdo, &KsPinTest::kFilter, this->reference, nullptr, KSCREATE_ITEM_FREEONSTOP,
                                  nullptr, nullptr, &again),
            STATUS_SUCCESS);
  ASSERT_EQ(KsFilterFactorySetDeviceClassesState(again, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(Paths(KsPinTest::kCategory), std::vector<std::u16string>{path});
  HANDLE fresh = this->process->OpenFile(path);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(this->process->CloseHandle(pin));
  EXPECT_TRUE(this->process->CloseHandle(this->filter));
  this->filter = nullptr;
  // The old factory went with its filter; the new one is busy with its own.
  EXPECT_EQ(Paths(KsPinTest::kCategory), std::vector<std::u16string>{path});
  EXPECT_EQ(walk(), (std::vector<PKSFILTERFACTORY>{before[0], again}));
  EXPECT_EQ(KsDeleteFilterFactory(again), STATUS_SUCCESS);
  EXPECT_TRUE(this->process->CloseHandle(fresh));
  EXPECT_EQ(walk(), std::vector<PKSFILTERFACTORY>{before[0]});
}

// A pin create matches the format against the pin's ranges, asks
// SetDataFormat with each matching range until one answers other than
// STATUS_NO_MATCH, and only then calls Create.
TYPED_TEST(KsPinTestFixture, PinCreateAgreesTheFormatFirst) {
  const GUID other = KsPinTest::kSpecifier;
  struct Case {
    const char *what;
    ULONG pinId;
    GUID subFormat;
    NTSTATUS answers[2];
    ULONG formatSize;
    NTSTATUS status;
    Calls calls;
  } cases[] = {
      {"range A", 0, KsPinTest::kSubA, {0, 0}, 64, STATUS_SUCCESS, {"SetDataFormat 0 range 0", "Create 0"}},
      {"range B", 1, KsPinTest::kSubB, {0, 0}, 64, STATUS_SUCCESS, {"SetDataFormat 1 range 1", "Create 1"}},
      {"wildcard, the first range refused",
       0,
       KSDATAFORMAT_TYPE_WILDCARD,
       {STATUS_NO_MATCH, 0},
       64,
       STATUS_SUCCESS,
       {"SetDataFormat 0 range 0", "SetDataFormat 0 range 1", "Create 0"}},
      {"every range refused",
       0,
       KSDATAFORMAT_TYPE_WILDCARD,
       {STATUS_NO_MATCH, STATUS_NO_MATCH},
       64,
       STATUS_NO_MATCH,
       {"SetDataFormat 0 range 0", "SetDataFormat 0 range 1"}},
      {"another refusal ends the search",
       0,
       KSDATAFORMAT_TYPE_WILDCARD,
       {STATUS_INSUFFICIENT_RESOURCES, 0},
       64,
       STATUS_INSUFFICIENT_RESOURCES,
       {"SetDataFormat 0 range 0"}},
      {"no range matches", 0, other, {0, 0}, 64, STATUS_NO_MATCH, {}},
      {"unknown pin", KsPinTest::kPinCount, KsPinTest::kSubA, {0, 0}, 64, STATUS_INVALID_PARAMETER, {}},
      {"format larger than the request", 0, KsPinTest::kSubA, {0, 0}, 65, STATUS_INVALID_PARAMETER, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TheLog().formatAnswers[0] = c.answers[0];
    TheLog().formatAnswers[1] = c.answers[1];
    NTSTATUS status = 0;
    HANDLE pin = this->OpenPin(c.pinId, c.subFormat, &status, c.formatSize);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(TheLog().Take(), c.calls);
    if (pin != nullptr) {
      PKSPIN ks = TheLog().pins[c.pinId];
      EXPECT_EQ(ks->ConnectionFormat->SubFormat, c.subFormat);
      EXPECT_EQ(KsGetDevice(ks), KsGetDeviceForDeviceObject(this->fdo));
      EXPECT_EQ(KsFilterGetParentFilterFactory(KsPinGetParentFilter(ks)), this->factory);
      EXPECT_TRUE(this->process->CloseHandle(pin));
      EXPECT_EQ(TheLog().Take(), Calls{"Close " + std::to_string(c.pinId)});
    }
  }
}

// KSPROPERTY_CONNECTION_DATAFORMAT on a connected pin: SetDataFormat with
// the old format for each matching range while the new one is the pin's;
// it stays only when one accepts. A format claiming more bytes than the
// request carries is refused before.
TYPED_TEST(KsPinTestFixture, PinFormatChangeAsksSetDataFormatWithTheOldFormat) {
  HANDLE pin = this->OpenPin(0);
  ASSERT_NE(pin, nullptr);
  TheLog().Take();
  struct Case {
    const char *what;
    NTSTATUS answers[2];
    ULONG size;
    NTSTATUS status;
    Calls calls;
    GUID after;
  } cases[] = {
      {"the second range accepts",
       {STATUS_NO_MATCH, 0},
       64,
       STATUS_SUCCESS,
       {"SetDataFormat 0 range 0 from old", "SetDataFormat 0 range 1 from old"},
       KSDATAFORMAT_TYPE_WILDCARD},
      {"every range refuses",
       {STATUS_NO_MATCH, STATUS_NO_MATCH},
       64,
       STATUS_NO_MATCH,
       {"SetDataFormat 0 range 0 from old", "SetDataFormat 0 range 1 from old"},
       KSDATAFORMAT_TYPE_WILDCARD},
      {"larger than the request", {0, 0}, 65, STATUS_INVALID_PARAMETER, {}, KSDATAFORMAT_TYPE_WILDCARD},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TheLog().formatAnswers[0] = c.answers[0];
    TheLog().formatAnswers[1] = c.answers[1];
    KSDATAFORMAT format{};
    format.FormatSize = c.size;
    format.MajorFormat = KsPinTest::kMajor;
    format.SubFormat = KSDATAFORMAT_TYPE_WILDCARD;
    format.Specifier = KsPinTest::kSpecifier;
    KSPROPERTY property{{{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET}}};
    EXPECT_EQ(
        this->process->IoControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &format, sizeof format, nullptr),
        c.status);
    EXPECT_EQ(TheLog().Take(), c.calls);
    property.Flags = KSPROPERTY_TYPE_GET;
    KSDATAFORMAT now{};
    EXPECT_EQ(this->process->IoControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &now, sizeof now, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(now.SubFormat, c.after);
  }
}

// One instance of each pin: a second is refused while the first is open;
// the pin's own automation table answers on its handle only.
TYPED_TEST(KsPinTestFixture, PinInstancesAndTheirProperties) {
  HANDLE first = this->OpenPin(KsPinTest::kIn);
  ASSERT_NE(first, nullptr);
  NTSTATUS status = 0;
  EXPECT_EQ(this->OpenPin(KsPinTest::kIn, KsPinTest::kSubA, &status), nullptr);
  EXPECT_EQ(status, STATUS_DEVICE_BUSY);
  HANDLE other = this->OpenPin(KsPinTest::kOut);
  EXPECT_NE(other, nullptr);
  KSPROPERTY property{{{KsPinTest::kPinPropertySet, 0, KSPROPERTY_TYPE_GET}}};
  ULONG id = 7;
  ULONG_PTR returned = 0;
  EXPECT_EQ(this->process->IoControl(first, IOCTL_KS_PROPERTY, &property, sizeof property, &id, sizeof id, &returned),
            STATUS_SUCCESS);
  EXPECT_EQ(id, ULONG{KsPinTest::kIn});
  EXPECT_EQ(returned, sizeof id);
  EXPECT_EQ(this->process->IoControl(this->filter, IOCTL_KS_PROPERTY, &property, sizeof property, &id, sizeof id,
                                     nullptr),
            STATUS_PROPSET_NOT_FOUND);
  this->process->CloseHandle(first);
  EXPECT_NE(this->OpenPin(KsPinTest::kIn), nullptr);
}

// KSPROPERTY_CONNECTION_STATE walks one state at a time with (to, from); a
// refused step leaves the pin in the last state reached; closing a running
// pin walks it down to STOP before its Close.
TYPED_TEST(KsPinTestFixture, StateWalksOneStepAtATime) {
  HANDLE pin = this->OpenPin(KsPinTest::kOut);
  TheLog().Take();
  struct Case {
    KSSTATE target;
    int refuse;
    NTSTATUS status;
    Calls calls;
    KSSTATE reached;
  } cases[] = {
      {KSSTATE_RUN,
       -1,
       STATUS_SUCCESS,
       {"SetDeviceState 1<-0", "SetDeviceState 2<-1", "SetDeviceState 3<-2"},
       KSSTATE_RUN},
      {KSSTATE_PAUSE, -1, STATUS_SUCCESS, {"SetDeviceState 2<-3"}, KSSTATE_PAUSE},
      {KSSTATE_STOP, -1, STATUS_SUCCESS, {"SetDeviceState 1<-2", "SetDeviceState 0<-1"}, KSSTATE_STOP},
      {KSSTATE_RUN, 2, STATUS_UNSUCCESSFUL, {"SetDeviceState 1<-0", "SetDeviceState 2<-1"}, KSSTATE_ACQUIRE},
      {KSSTATE_RUN, -1, STATUS_SUCCESS, {"SetDeviceState 2<-1", "SetDeviceState 3<-2"}, KSSTATE_RUN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    TheLog().refuseState = c.refuse;
    EXPECT_EQ(this->SetState(pin, c.target), c.status);
    EXPECT_EQ(TheLog().Take(), c.calls);
    EXPECT_EQ(this->GetState(pin), c.reached);
  }
  TheLog().refuseState = -1;
  this->process->CloseHandle(pin);
  EXPECT_EQ(TheLog().Take(),
            (Calls{"SetDeviceState 2<-3", "SetDeviceState 1<-2", "SetDeviceState 0<-1", "Close 0"}));
}

// Processing rules: a pin with KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING is
// processed only when it asks; another also when a frame arrives on an
// empty queue; both only in RUN (KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY),
// and a pin that may initiate is processed when it comes to run with frames.
TYPED_TEST(KsPinTestFixture, ProcessingRules) {
  struct Case {
    const char *what;
    ULONG pinId;
    KSSTATE state;
    int frames;
    bool ask;
    int processed;
  } cases[] = {
      {"frame to a pin that does not initiate", KsPinTest::kOut, KSSTATE_RUN, 1, false, 0},
      {"asked in RUN", KsPinTest::kOut, KSSTATE_RUN, 0, true, 1},
      {"asked in PAUSE", KsPinTest::kOut, KSSTATE_PAUSE, 0, true, 0},
      {"frame on an empty queue", KsPinTest::kIn, KSSTATE_RUN, 1, false, 1},
      {"frame on a queue that holds one", KsPinTest::kIn, KSSTATE_RUN, 2, false, 1},
      {"frame in PAUSE", KsPinTest::kIn, KSSTATE_PAUSE, 1, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TheLog().processCalls[c.pinId] = 0;
    HANDLE pin = this->OpenPin(c.pinId);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(this->SetState(pin, c.state), STATUS_SUCCESS);
    for (int i = 0; i < c.frames; ++i) this->Send(pin, 64, c.pinId == KsPinTest::kOut, 64);
    if (c.ask) KsPinAttemptProcessing(TheLog().pins[c.pinId], FALSE);
    this->Settle();
    EXPECT_EQ(TheLog().processCalls[c.pinId], c.processed);
    if (c.state == KSSTATE_PAUSE && c.frames != 0) {
      EXPECT_EQ(this->SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
      this->Settle();
      EXPECT_EQ(TheLog().processCalls[c.pinId], 1) << "coming to run with a frame waiting";
    }
    this->process->CloseHandle(pin);
  }
  Calls calls = TheLog().Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Process below DISPATCH_LEVEL"), 0);
}

// Process never runs twice at once for a pin, whether asked synchronously
// or not, and an asynchronous request never runs it on the asker's stack,
// even one that asks while holding a lock Process takes.
TYPED_TEST(KsPinTestFixture, ProcessIsNeverReentrant) {
  HANDLE pin = this->OpenPin(KsPinTest::kOut);
  ASSERT_EQ(this->SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  TheLog().process = [&](PKSPIN) {
    KIRQL irql;
    KeAcquireSpinLock(&lock, &irql);
    KeStallExecutionProcessor(50);
    KeReleaseSpinLock(&lock, irql);
  };
  PKSPIN ks = TheLog().pins[KsPinTest::kOut];
  std::vector<std::thread> askers;
  for (int t = 0; t < 3; ++t)
    askers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) KsPinAttemptProcessing(ks, i % 2 == 0);
    });
  for (int i = 0; i < 20; ++i) {
    KIRQL irql;
    KeAcquireSpinLock(&lock, &irql);
    KsPinAttemptProcessing(ks, TRUE);
    KeReleaseSpinLock(&lock, irql);
  }
  for (std::thread &asker : askers) asker.join();
  this->Settle();
  EXPECT_GE(TheLog().processCalls[KsPinTest::kOut], 1);
  EXPECT_EQ(TheLog().mostRunning, 1);
  EXPECT_NE(TheLog().processThread.load(), std::this_thread::get_id());
  TheLog().process = nullptr;
  this->process->CloseHandle(pin);
}

// As on Windows, a synchronous request (a frame arriving on an idle pin's
// empty queue, KsPinAttemptProcessing with FALSE) runs Process on the
// asking thread before it returns; an asynchronous one (TRUE, or any for a
// pin with KSPIN_FLAG_ASYNCHRONOUS_PROCESSING) runs it elsewhere.
TYPED_TEST(KsPinTestFixture, SynchronousRequestsProcessOnTheAskingThread) {
  struct Case {
    const char *what;
    ULONG pinId;
    bool sendFrame;
    BOOLEAN asynchronous;
    bool onThisThread;
  } cases[] = {
      {"frame on an empty queue", KsPinTest::kIn, true, FALSE, true},
      {"asked synchronously", KsPinTest::kOut, false, FALSE, true},
      {"asked asynchronously", KsPinTest::kOut, false, TRUE, false},
      {"frame to a pin that processes asynchronously", KsPinTest::kInAsync, true, FALSE, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TheLog().processCalls[c.pinId] = 0;
    TheLog().processThread = std::thread::id();
    HANDLE pin = this->OpenPin(c.pinId);
    ASSERT_EQ(this->SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    if (c.sendFrame)
      this->Send(pin, 64, false, 64);
    else
      KsPinAttemptProcessing(TheLog().pins[c.pinId], c.asynchronous);
    if (c.onThisThread) {
      EXPECT_EQ(TheLog().processCalls[c.pinId], 1) << "processed before the request returned";
    }
    this->Settle();
    EXPECT_EQ(TheLog().processCalls[c.pinId], 1);
    EXPECT_EQ(TheLog().processThread.load() == std::this_thread::get_id(), c.onThisThread);
    this->process->CloseHandle(pin);
  }
  Calls calls = TheLog().Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Process below DISPATCH_LEVEL"), 0);
}

// A Process held on one thread: a synchronous request meanwhile returns at
// once and the pin's DPC runs Process again after it (so a thread is never
// kept in Process by another's requests); a stop and a close wait until it
// ends (a kernel thread parked in that wait lets the kernel go idle).
TYPED_TEST(KsPinTestFixture, ProcessInProgressElsewhereIsWaitedFor) {
  enum Then { AskAgain, Stop, Close };
  for (Then then : {AskAgain, Stop, Close}) {
    SCOPED_TRACE(then);
    TheLog().processCalls[KsPinTest::kOut] = 0;
    HANDLE pin = this->OpenPin(KsPinTest::kOut);
    ASSERT_EQ(this->SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    PKSPIN ks = TheLog().pins[KsPinTest::kOut];
    std::atomic<bool> entered{false}, release{false}, started{false}, done{false};
    TheLog().process = [&](PKSPIN) {
      if (entered.exchange(true)) return;
      while (!release) std::this_thread::yield();
    };
    std::thread::id holderId;
    std::thread holder([&] {
      holderId = std::this_thread::get_id();
      KsPinAttemptProcessing(ks, FALSE);
    });
    ASSERT_TRUE(machine::WaitUntil([&] { return entered.load(); }));
    std::thread other;
    if (then == AskAgain) {
      KsPinAttemptProcessing(ks, FALSE);
      EXPECT_EQ(TheLog().processCalls[KsPinTest::kOut], 0) << "returned without running Process";
    } else {
      other = std::thread([&] {
        Kernel::KernelThreadScope kernelThread;
        started = true;
        if (then == Stop)
          EXPECT_EQ(this->SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        else
          this->process->CloseHandle(pin);
        done = true;
      });
      ASSERT_TRUE(machine::WaitUntil([&] { return started.load(); }));
      EXPECT_TRUE(this->host.WaitIdle());
      EXPECT_FALSE(done) << "went on while Process ran";
    }
    release = true;
    holder.join();
    if (other.joinable()) other.join();
    this->Settle();
    EXPECT_EQ(TheLog().processCalls[KsPinTest::kOut], then == AskAgain ? 2 : 1);
    if (then == AskAgain) {
      EXPECT_NE(TheLog().processThread.load(), holderId) << "run again on the pin's DPC";
      EXPECT_NE(TheLog().processThread.load(), std::this_thread::get_id());
    }
    TheLog().process = nullptr;
    if (then != Close) this->process->CloseHandle(pin);
  }
}

// A frame completes once the leading edge has left it and its last clone
// is deleted, with the status set on a clone; advancing over a frame of a
// pin with data flow OUT sets its DataUsed.
TYPED_TEST(KsPinTestFixture, StreamPointersCompleteFrames) {
  HANDLE pin = this->OpenPin(KsPinTest::kOut);
  ASSERT_EQ(this->SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  PKSPIN ks = TheLog().pins[KsPinTest::kOut];
  EXPECT_EQ(KsPinGetLeadingEdgeStreamPointer(ks, KSSTREAM_POINTER_STATE_LOCKED), nullptr);
  struct Case {
    const char *what;
    ULONG advance;  // then ejected when short of the frame
    int clones;
    NTSTATUS cloneStatus;
    NTSTATUS status;
    ULONG dataUsed;
  } cases[] = {
      {"whole frame, one clone", 64, 1, STATUS_SUCCESS, STATUS_SUCCESS, 64},
      {"half a frame, ejected", 32, 1, STATUS_SUCCESS, STATUS_SUCCESS, 32},
      {"two clones", 64, 2, STATUS_SUCCESS, STATUS_SUCCESS, 64},
      // An error copies no header back.
      {"status set on a clone", 64, 1, STATUS_DEVICE_NOT_CONNECTED, STATUS_DEVICE_NOT_CONNECTED, 0},
      {"no clone", 64, 0, STATUS_SUCCESS, STATUS_SUCCESS, 64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto frame = this->Send(pin, 64);
    auto next = this->Send(pin, 64);
    PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(ks, KSSTREAM_POINTER_STATE_LOCKED);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->StreamHeader->Data, frame.header->Data);
    EXPECT_EQ(edge->Offset->Remaining, 64u);
    std::vector<PKSSTREAM_POINTER> clones(c.clones);
    for (PKSSTREAM_POINTER &clone : clones) ASSERT_EQ(KsStreamPointerClone(edge, nullptr, 8, &clone), 0);
    if (c.clones != 0) {
      EXPECT_EQ(KsPinGetFirstCloneStreamPointer(ks), clones[0]);
      EXPECT_EQ(KsStreamPointerGetNextClone(clones.back()), nullptr);
    }
    if (c.advance < 64) {
      EXPECT_EQ(KsStreamPointerAdvanceOffsets(edge, 0, c.advance, FALSE), STATUS_SUCCESS);
      KsStreamPointerUnlock(edge, TRUE);
    } else {
      EXPECT_EQ(KsStreamPointerAdvanceOffsets(edge, 0, c.advance, FALSE), STATUS_SUCCESS);
    }
    EXPECT_EQ(edge->StreamHeader->Data, next.header->Data) << "the edge moved on to the next frame";
    for (size_t i = 0; i < clones.size(); ++i) {
      EXPECT_FALSE(frame.request.Done()) << "clone " << i << " still holds the frame";
      if (i == 0) KsStreamPointerSetStatusCode(clones[i], c.cloneStatus);
      KsStreamPointerDelete(clones[i]);
    }
    ASSERT_TRUE(frame.request.Wait(std::chrono::seconds(10)));
    EXPECT_EQ(frame.request.Status(), c.status);
    EXPECT_EQ(frame.header->DataUsed, c.dataUsed);
    // Past the last frame the edge is on none.
    EXPECT_EQ(KsStreamPointerAdvanceOffsets(edge, 0, 64, FALSE), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KsPinGetLeadingEdgeStreamPointer(ks, KSSTREAM_POINTER_STATE_LOCKED), nullptr);
    ASSERT_TRUE(next.request.Wait(std::chrono::seconds(10)));
    EXPECT_EQ(next.request.Status(), STATUS_SUCCESS);
  }
  this->process->CloseHandle(pin);
}

// A request of several headers is one frame per header: the edge walks them
// in order and on into the next request, each frame's DataUsed is its own,
// and the request completes with its last frame, with the status set on any
// of them and the whole header array returned.
TYPED_TEST(KsPinTestFixture, ARequestOfSeveralHeadersIsAFrameEach) {
  HANDLE pin = this->OpenPin(KsPinTest::kOut);
  ASSERT_EQ(this->SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  PKSPIN ks = TheLog().pins[KsPinTest::kOut];
  auto three = this->SendFrames(pin, 3, 64);
  auto next = this->Send(pin, 64);
  const ULONG used[3] = {10, 64, 20};
  PKSSTREAM_POINTER held = nullptr;
  for (ULONG i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(ks, KSSTREAM_POINTER_STATE_LOCKED);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->StreamHeader->Data, three.headers[i].Data);
    EXPECT_EQ(edge->OffsetOut.Count, 64u);
    if (i == 1) {
      ASSERT_EQ(KsStreamPointerClone(edge, nullptr, 0, &held), STATUS_SUCCESS);
      KsStreamPointerSetStatusCode(held, STATUS_DEVICE_NOT_CONNECTED);
    }
    KsStreamPointerAdvanceOffsets(edge, 0, used[i], TRUE);
    EXPECT_FALSE(three.request.Done()) << "a frame of the request is still held";
  }
  PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(ks, KSSTREAM_POINTER_STATE_LOCKED);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->StreamHeader->Data, next.header->Data) << "the edge went on into the next request";
  KsStreamPointerDelete(held);
  ASSERT_TRUE(three.request.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(three.request.Status(), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(three.request.Information(), 0u) << "an error status returns no bytes";
  EXPECT_FALSE(next.request.Done());

  auto two = this->SendFrames(pin, 2, 32);
  KsStreamPointerAdvanceOffsets(edge, 0, 64, FALSE);
  ASSERT_TRUE(next.request.Wait(std::chrono::seconds(10)));
  const ULONG twoUsed[2] = {12, 32};
  for (ULONG i = 0; i < 2; ++i) {
    ASSERT_EQ(edge->StreamHeader->Data, two.headers[i].Data);
    KsStreamPointerAdvanceOffsets(edge, 0, twoUsed[i], TRUE);
  }
  ASSERT_TRUE(two.request.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(two.request.Status(), STATUS_SUCCESS);
  EXPECT_EQ(two.request.Information(), 2 * sizeof(KSSTREAM_HEADER));
  for (ULONG i = 0; i < 2; ++i) EXPECT_EQ(two.headers[i].DataUsed, twoUsed[i]);

  // A write's frames each carry their own DataUsed into OffsetIn.
  HANDLE in = this->OpenPin(KsPinTest::kIn);
  ASSERT_EQ(this->SetState(in, KSSTATE_PAUSE), STATUS_SUCCESS);
  PKSPIN ksIn = TheLog().pins[KsPinTest::kIn];
  auto writes = this->SendFrames(in, 2, 16, false);
  for (ULONG i = 0; i < 2; ++i) {
    PKSSTREAM_POINTER inEdge = KsPinGetLeadingEdgeStreamPointer(ksIn, KSSTREAM_POINTER_STATE_LOCKED);
    ASSERT_NE(inEdge, nullptr);
    EXPECT_EQ(inEdge->OffsetIn.Count, 16u - i);
    EXPECT_EQ(inEdge->OffsetIn.Data, static_cast<PUCHAR>(writes.headers[i].Data));
    KsStreamPointerAdvanceOffsets(inEdge, inEdge->OffsetIn.Remaining, 0, FALSE);
  }
  ASSERT_TRUE(writes.request.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(writes.request.Status(), STATUS_SUCCESS);
  this->process->CloseHandle(in);
  this->process->CloseHandle(pin);
}

// A request of several headers is checked whole before any frame is queued:
// a length that is not a whole number of headers, a header of another size
// or a bad frame anywhere refuses it, with the frames before it unlocked.
// Cancelling it works until a stream pointer reaches one of its frames; at
// STOP a request the edge is part way through completes with the rest.
TYPED_TEST(KsPinTestFixture, ARequestOfSeveralHeadersIsCheckedAndCancelledWhole) {
  HANDLE pin = this->OpenPin(KsPinTest::kOut);
  UCHAR stackData[64];
  struct Case {
    const char *what;
    ULONG length;
    void (*spoil)(KSSTREAM_HEADER &second, UCHAR *stack);
    NTSTATUS status;
  } cases[] = {
      {"a header and a half", 3 * sizeof(KSSTREAM_HEADER) / 2, nullptr, STATUS_INVALID_BUFFER_SIZE},
      {"second header of another size", 2 * sizeof(KSSTREAM_HEADER), [](KSSTREAM_HEADER &h, UCHAR *) { h.Size = 64; },
       STATUS_INVALID_BUFFER_SIZE},
      {"second frame without data", 2 * sizeof(KSSTREAM_HEADER), [](KSSTREAM_HEADER &h, UCHAR *) { h.Data = nullptr; },
       STATUS_INVALID_PARAMETER},
      {"second frame on the stack", 2 * sizeof(KSSTREAM_HEADER),
       [](KSSTREAM_HEADER &h, UCHAR *stack) { h.Data = stack; }, STATUS_ACCESS_VIOLATION},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto *headers = static_cast<KSSTREAM_HEADER *>(this->process->AllocateShared(2 * (sizeof(KSSTREAM_HEADER) + 64)));
    for (ULONG i = 0; i < 2; ++i) {
      headers[i] = {};
      headers[i].Size = sizeof(KSSTREAM_HEADER);
      headers[i].FrameExtent = 64;
      headers[i].Data = reinterpret_cast<UCHAR *>(headers + 2) + i * 64;
    }
    if (c.spoil != nullptr) c.spoil(headers[1], stackData);
    auto request = this->process->StartIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, headers, c.length);
    ASSERT_TRUE(request.Wait(std::chrono::seconds(10)));
    EXPECT_EQ(request.Status(), c.status);
  }

  ASSERT_EQ(this->SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  PKSPIN ks = TheLog().pins[KsPinTest::kOut];
  auto partly = this->SendFrames(pin, 2, 64);
  auto waiting = this->SendFrames(pin, 2, 64);
  PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(ks, KSSTREAM_POINTER_STATE_LOCKED);
  ASSERT_NE(edge, nullptr);
  KsStreamPointerAdvanceOffsets(edge, 0, 64, FALSE);
  ASSERT_EQ(edge->StreamHeader->Data, partly.headers[1].Data);
  partly.request.Cancel();
  waiting.request.Cancel();
  ASSERT_TRUE(waiting.request.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(waiting.request.Status(), STATUS_CANCELLED);
  EXPECT_FALSE(partly.request.Done()) << "the edge reached it: the minidriver's";
  ASSERT_EQ(this->SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
  ASSERT_TRUE(partly.request.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(partly.request.Status(), STATUS_CANCELLED);
  this->process->CloseHandle(pin);
}

// The minidriver works on the stand-in's copy of the caller's headers,
// taken at submission: what the caller changes afterwards (a larger extent
// or DataUsed, other data, a spoilt Size) reaches neither a frame's header
// nor its offsets. A completion that is no error copies the headers back
// over the caller's array, with DataUsed and what the minidriver set; an
// error copies nothing back.
TYPED_TEST(KsPinTestFixture, TheMinidriverWorksOnACopyOfTheHeaders) {
  HANDLE out = this->OpenPin(KsPinTest::kOut);
  HANDLE in = this->OpenPin(KsPinTest::kIn);
  ASSERT_EQ(this->SetState(out, KSSTATE_RUN), STATUS_SUCCESS);
  ASSERT_EQ(this->SetState(in, KSSTATE_PAUSE), STATUS_SUCCESS);
  PKSPIN ksOut = TheLog().pins[KsPinTest::kOut];
  PKSPIN ksIn = TheLog().pins[KsPinTest::kIn];

  // Reads: a larger extent, other data and a spoilt Size after submission.
  auto reads = this->SendFrames(out, 2, 64);
  void *firstData = reads.headers[0].Data;
  reads.headers[0].FrameExtent = 4096;
  reads.headers[0].Data = reads.headers[1].Data;
  reads.headers[1].Size = 0;
  const ULONG used[2] = {10, 20};
  for (ULONG i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(ksOut, KSSTREAM_POINTER_STATE_LOCKED);
    ASSERT_NE(edge, nullptr);
    EXPECT_NE(edge->StreamHeader, &reads.headers[i]) << "not the caller's memory";
    EXPECT_EQ(edge->StreamHeader->Size, sizeof(KSSTREAM_HEADER));
    EXPECT_EQ(edge->StreamHeader->FrameExtent, 64u);
    EXPECT_EQ(edge->OffsetOut.Count, 64u);
    EXPECT_EQ(edge->StreamHeader->Data, i == 0 ? firstData : reads.headers[1].Data);
    edge->StreamHeader->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
    edge->StreamHeader->PresentationTime.Time = 1000 + i;
    KsStreamPointerAdvanceOffsets(edge, 0, used[i], TRUE);
  }
  ASSERT_TRUE(reads.request.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(reads.request.Status(), STATUS_SUCCESS);
  EXPECT_EQ(reads.request.Information(), 2 * sizeof(KSSTREAM_HEADER));
  for (ULONG i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const KSSTREAM_HEADER &header = reads.headers[i];
    EXPECT_EQ(header.DataUsed, used[i]);
    EXPECT_EQ(header.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
    EXPECT_EQ(header.PresentationTime.Time, 1000 + LONGLONG{i});
    EXPECT_EQ(header.Size, sizeof(KSSTREAM_HEADER)) << "the whole header came back";
    EXPECT_EQ(header.FrameExtent, 64u);
  }
  EXPECT_EQ(reads.headers[0].Data, firstData);

  // A write: more data used, and a larger extent, after submission.
  auto write = this->SendFrames(in, 1, 16, false);
  write.headers[0].DataUsed = 4096;
  write.headers[0].FrameExtent = 4096;
  PKSSTREAM_POINTER inEdge = KsPinGetLeadingEdgeStreamPointer(ksIn, KSSTREAM_POINTER_STATE_LOCKED);
  ASSERT_NE(inEdge, nullptr);
  EXPECT_EQ(inEdge->OffsetIn.Count, 16u);
  EXPECT_EQ(inEdge->StreamHeader->DataUsed, 16u);
  KsStreamPointerAdvanceOffsets(inEdge, inEdge->OffsetIn.Remaining, 0, FALSE);
  ASSERT_TRUE(write.request.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(write.request.Status(), STATUS_SUCCESS);
  EXPECT_EQ(write.headers[0].DataUsed, 16u);

  // An error: the caller's header stays as the caller left it.
  auto failed = this->SendFrames(out, 1, 64);
  failed.headers[0].DataUsed = 0xDEAD;
  PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(ksOut, KSSTREAM_POINTER_STATE_LOCKED);
  ASSERT_NE(edge, nullptr);
  KsStreamPointerSetStatusCode(edge, STATUS_DEVICE_NOT_CONNECTED);
  KsStreamPointerAdvanceOffsets(edge, 0, 64, FALSE);
  ASSERT_TRUE(failed.request.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(failed.request.Status(), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(failed.request.Information(), 0u);
  EXPECT_EQ(failed.headers[0].DataUsed, 0xDEADu);
  this->process->CloseHandle(in);
  this->process->CloseHandle(out);
}

// The stream requests from another process: one header whose data lies in
// memory the process shares with the kernel; a buffer from anywhere else,
// a wrong direction or a header that lies about its size is refused.
TYPED_TEST(KsPinTestFixture, StreamRequestsFromAProcess) {
  HANDLE out = this->OpenPin(KsPinTest::kOut);
  HANDLE in = this->OpenPin(KsPinTest::kIn);
  UCHAR stackData[64];
  struct Case {
    const char *what;
    bool toIn;
    ULONG code;
    ULONG size;
    bool onStack;
    ULONG dataUsed;
    NTSTATUS status;
  } cases[] = {
      {"read from a pin that hands data out", false, IOCTL_KS_READ_STREAM, 56, false, 0, STATUS_PENDING},
      {"write to a pin that takes data in", true, IOCTL_KS_WRITE_STREAM, 56, false, 64, STATUS_PENDING},
      {"data on the stack", false, IOCTL_KS_READ_STREAM, 56, true, 0, STATUS_ACCESS_VIOLATION},
      {"write to a pin that hands data out", false, IOCTL_KS_WRITE_STREAM, 56, false, 64,
       STATUS_INVALID_DEVICE_REQUEST},
      {"read from a pin that takes data in", true, IOCTL_KS_READ_STREAM, 56, false, 0, STATUS_INVALID_DEVICE_REQUEST},
      {"header size not a header's", false, IOCTL_KS_READ_STREAM, 48, false, 0, STATUS_INVALID_BUFFER_SIZE},
      {"more data used than the frame holds", true, IOCTL_KS_WRITE_STREAM, 56, false, 65, STATUS_INVALID_PARAMETER},
  };
  std::vector<Kernel::FakeProcess::IoRequest> pending;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto *header = static_cast<KSSTREAM_HEADER *>(this->process->AllocateShared(sizeof(KSSTREAM_HEADER) + 64));
    header->Size = c.size;
    header->FrameExtent = 64;
    header->DataUsed = c.dataUsed;
    header->Data = c.onStack ? static_cast<void *>(stackData) : static_cast<void *>(header + 1);
    auto request =
        this->process->StartIoControl(c.toIn ? in : out, c.code, nullptr, 0, header, sizeof(KSSTREAM_HEADER));
    if (c.status == STATUS_PENDING) {
      EXPECT_FALSE(request.Done());
      pending.push_back(request);
    } else {
      ASSERT_TRUE(request.Wait(std::chrono::seconds(10)));
      EXPECT_EQ(request.Status(), c.status);
    }
  }
  // The frames the pins never took complete at their close.
  this->process->CloseHandle(out);
  this->process->CloseHandle(in);
  for (auto &request : pending) {
    ASSERT_TRUE(request.Wait(std::chrono::seconds(10)));
    EXPECT_EQ(request.Status(), STATUS_CANCELLED);
  }
}

// At STOP the frames a pin never took complete with STATUS_CANCELLED (the
// queue is flushed, as AVStream does); a frame queued afterwards waits for
// the next run.
TYPED_TEST(KsPinTestFixture, StopFlushesTheFramesNotTaken) {
  HANDLE pin = this->OpenPin(KsPinTest::kOut);
  ASSERT_EQ(this->SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  auto first = this->Send(pin, 64);
  auto second = this->Send(pin, 64);
  this->Settle();
  EXPECT_FALSE(first.request.Done());
  ASSERT_EQ(this->SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
  for (auto *frame : {&first, &second}) {
    ASSERT_TRUE(frame->request.Wait(std::chrono::seconds(10)));
    EXPECT_EQ(frame->request.Status(), STATUS_CANCELLED);
  }
  auto later = this->Send(pin, 64);
  this->Settle();
  EXPECT_FALSE(later.request.Done());
  this->process->CloseHandle(pin);
  ASSERT_TRUE(later.request.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(later.request.Status(), STATUS_CANCELLED);
}

// A frame no stream pointer reached completes with STATUS_CANCELLED when
// its request is cancelled; one the edge reached stays the minidriver's.
// A pin's cleanup completes the frames left at its edge; a filter closed
// before its pin goes after it.
TYPED_TEST(KsPinTestFixture, CancelAndClose) {
  HANDLE pin = this->OpenPin(KsPinTest::kOut);
  ASSERT_EQ(this->SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  PKSPIN ks = TheLog().pins[KsPinTest::kOut];
  auto reached = this->Send(pin, 64);
  auto waiting = this->Send(pin, 64);
  auto cancelled = this->Send(pin, 64);
  ASSERT_NE(KsPinGetLeadingEdgeStreamPointer(ks, KSSTREAM_POINTER_STATE_LOCKED), nullptr);
  cancelled.request.Cancel();
  reached.request.Cancel();
  ASSERT_TRUE(cancelled.request.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(cancelled.request.Status(), STATUS_CANCELLED);
  EXPECT_FALSE(reached.request.Done());
  TheLog().Take();
  EXPECT_TRUE(this->process->CloseHandle(this->filter));
  EXPECT_EQ(this->GetState(pin), KSSTATE_RUN) << "the pin still works";
  this->process->CloseHandle(pin);
  EXPECT_EQ(TheLog().Take(),
            (Calls{"SetDeviceState 2<-3", "SetDeviceState 1<-2", "SetDeviceState 0<-1", "Close 0"}));
  for (auto *frame : {&reached, &waiting}) {
    ASSERT_TRUE(frame->request.Wait(std::chrono::seconds(10)));
    EXPECT_EQ(frame->request.Status(), STATUS_CANCELLED);
  }
}

// A pin has the kernel's clock as its reference clock while a master clock
// is set, and none otherwise.
TYPED_TEST(KsPinTestFixture, ReferenceClockFollowsTheMasterClock) {
  HANDLE pin = this->OpenPin(KsPinTest::kOut);
  PKSPIN ks = TheLog().pins[KsPinTest::kOut];
  PIKSREFERENCECLOCK clock = nullptr;
  EXPECT_EQ(KsPinGetReferenceClockInterface(ks, &clock), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(this->SetMasterClock(pin, reinterpret_cast<HANDLE>(0x40)), STATUS_SUCCESS);
  ASSERT_EQ(KsPinGetReferenceClockInterface(ks, &clock), STATUS_SUCCESS);
  auto before = static_cast<LONGLONG>(KeQueryInterruptTime());
  LONGLONG time = clock->GetTime();
  auto after = static_cast<LONGLONG>(KeQueryInterruptTime());
  EXPECT_LE(before, time);
  EXPECT_LE(time, after);
  clock->Release();
  EXPECT_EQ(this->SetMasterClock(pin, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(KsPinGetReferenceClockInterface(ks, &clock), STATUS_UNSUCCESSFUL);
  this->process->CloseHandle(pin);
}

// KSPROPERTY_PIN_DATAINTERSECTION: each caller range in order, against each
// matching range of the pin, through its intersect handler; the first
// answer other than STATUS_NO_MATCH holds, size query included.
TYPED_TEST(KsPinTestFixture, DataIntersection) {
  struct Case {
    const char *what;
    std::vector<GUID> callerRanges;
    ULONG bufferSize;
    ULONG countTold;
    NTSTATUS status;
    ULONG_PTR returned;
    GUID answered;
  } cases[] = {
      {"size query", {KsPinTest::kSubB}, 0, 1, STATUS_BUFFER_OVERFLOW, 64, {}},
      {"buffer too small", {KsPinTest::kSubB}, 32, 1, STATUS_BUFFER_TOO_SMALL, 64, {}},
      {"matching range", {KsPinTest::kSubB}, 64, 1, STATUS_SUCCESS, 64, KsPinTest::kSubB},
      {"no answer", {KsPinTest::kSubA}, 64, 1, STATUS_NO_MATCH, 0, {}},
      {"the second caller range", {KsPinTest::kSubA, KsPinTest::kSubB}, 64, 2, STATUS_SUCCESS, 64, KsPinTest::kSubB},
      {"a wildcard meets the first range", {KSDATAFORMAT_TYPE_WILDCARD}, 64, 1, STATUS_SUCCESS, 64,
       KsPinTest::kSubA},
      {"more ranges told than sent", {KsPinTest::kSubA}, 64, 2, STATUS_INVALID_BUFFER_SIZE, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UCHAR> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + c.callerRanges.size() * 64);
    KSP_PIN pin{{{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}}}, KsPinTest::kOut, {0}};
    KSMULTIPLE_ITEM items{static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + c.callerRanges.size() * 64), c.countTold};
    std::memcpy(request.data(), &pin, sizeof pin);
    std::memcpy(request.data() + sizeof pin, &items, sizeof items);
    for (size_t i = 0; i < c.callerRanges.size(); ++i) {
      KSDATARANGE range{};
      range.FormatSize = 64;
      range.MajorFormat = KsPinTest::kMajor;
      range.SubFormat = c.callerRanges[i];
      range.Specifier = KsPinTest::kSpecifier;
      std::memcpy(request.data() + sizeof pin + sizeof items + i * 64, &range, sizeof range);
    }
    KSDATAFORMAT answer{};
    ULONG_PTR returned = 0;
    EXPECT_EQ(this->process->IoControl(this->filter, IOCTL_KS_PROPERTY, request.data(),
                                       static_cast<ULONG>(request.size()), c.bufferSize != 0 ? &answer : nullptr,
                                       c.bufferSize, &returned),
              c.status);
    EXPECT_EQ(returned, c.returned);
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(answer.SubFormat, c.answered);
    }
  }
}

}  // namespace
