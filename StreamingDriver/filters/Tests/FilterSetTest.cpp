// The driver's filter set on a plugged simulated Tavra: the audio filters
// it publishes, their rebuilds (also from DISPATCH_LEVEL), the pin names
// under MediaCategories, the rewrite of this device's stored endpoint
// formats, and PnP stop and start with and without a filter open.
#include <AudioFilterDescriptorSet.h>
#include <DriverRegistryLayout.h>
#include <EndpointFormats.h>
#include <MediaCategories.h>
#include <MidiFilterDescriptorSet.h>
#include <PoolTags.h>
#include <RuntimeFilterSet.h>
#include <StreamEngine.h>
#include <TavraDevice.h>
#include <kernel/DeviceInterfaces.h>
#include <winioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AudioFilterProduct.h"
#include "DriverFixture.h"

namespace {

using Kernel::RegistryPath;

// The registry key under which the driver writes the pin names.
const RegistryPath kMediaCategories{u"Machine", u"System", u"CurrentControlSet", u"Control", u"MediaCategories"};
// The root of the stored audio endpoints. Endpoints() adds "Capture" or "Render" to it.
const RegistryPath kMmDevices{u"Machine",        u"SOFTWARE",  u"Microsoft", u"Windows",
                              u"CurrentVersion", u"MMDevices", u"Audio"};
// These are the names of values under an endpoint's Properties key: the device id text, then two
// binary format values that the rewrite updates.
constexpr char16_t kDeviceIdValue[] = u"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
constexpr char16_t kFormatValue[] = u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0";
constexpr char16_t kFormatValue2[] = u"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0";

// Creates each prefix of the path from the root down, so that each parent exists before its child.
// Whether a key was new is ignored.
void CreateKeys(Kernel::RegistryAccess &registry, const RegistryPath &path) {
  bool created = false;
  for (size_t depth = 1; depth <= path.size(); ++depth)
    registry.CreateKey(RegistryPath(path.begin(), path.begin() + depth), created);
}

// The braced, upper-case form of the GUID, 38 characters long without a terminator. The driver's
// key names are compared in this form (see the ADAT key below).
std::u16string GuidText(const GUID &guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  // Only the 38 characters are kept; the snprintf terminator is dropped.
  return std::u16string(text, text + 38);
}

// The string's bytes including the terminator. For example, "ADAT (1)" is 9 WCHARs, or 18 bytes.
// The REG_SZ data written by the driver is compared against this form.
std::vector<UCHAR> Bytes(const std::u16string &text) {
  auto *bytes = reinterpret_cast<const UCHAR *>(text.c_str());
  return std::vector<UCHAR>(bytes, bytes + (text.size() + 1) * sizeof(char16_t));
}

// A stored endpoint format: 8 leading bytes, then a WAVEFORMATEXTENSIBLE.
std::vector<UCHAR> StoredFormat(ULONG rate, WORD bits, WORD channels = 2) {
  // 48 bytes: the 8 leading bytes plus the 40 bytes of WAVEFORMATEXTENSIBLE.
  std::vector<UCHAR> bytes(48);
  // The values 0xA0 to 0xA7 are distinct, so a rewrite that kept the leading bytes can be seen
  // doing so.
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<UCHAR>(0xA0 + i);
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = 0xFFFE;
  format.Format.nChannels = channels;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = bits;
  // For example, 2 channels at 16 bits give a block of 4 bytes, and at 48000 Hz 192000 bytes per
  // second.
  format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = bits;
  format.dwChannelMask = 3;
  std::memcpy(bytes.data() + 8, &format, sizeof format);
  return bytes;
}

// A value shorter than 48 bytes, including a missing one, reads as an all-zero format with rate 0.
WAVEFORMATEXTENSIBLE FormatOf(const std::vector<UCHAR> &bytes) {
  WAVEFORMATEXTENSIBLE format{};
  if (bytes.size() >= 48) std::memcpy(&format, bytes.data() + 8, sizeof format);
  return format;
}

class FilterSetTest : public DriverFixture {
 protected:
  // Clearing the rig's recorder makes the device use the driver's own run-time filter set, so real
  // factories appear. The keys are created before any plug, so the pin-name writes and endpoint
  // scans find them.
  void SetUp() override {
    DriverFixture::SetUp();
    DeviceContext::UseFilterSet(nullptr);
    CreateKeys(host.Registry(), kMediaCategories);
    CreateKeys(host.Registry(), Endpoints(u"Capture"));
    CreateKeys(host.Registry(), Endpoints(u"Render"));
  }
  void TearDown() override {
    // Processes exit before the driver is removed, so their open handles are closed first.
    for (Kernel::FakeProcess *process : processes) process->Exit();
    DriverFixture::TearDown();
  }

  static RegistryPath Endpoints(const std::u16string &direction) {
    RegistryPath path = kMmDevices;
    path.push_back(direction);
    return path;
  }

  // The device's factories, walked as the driver walks them.
  std::vector<PKSFILTERFACTORY> Factories() {
    // The device lock is held while the sibling list is walked, so the list cannot change during
    // the walk.
    std::vector<PKSFILTERFACTORY> factories;
    PKSDEVICE device = KsDevice();
    KsAcquireDevice(device);
    for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(device); f != nullptr;
         f = KsFilterFactoryGetNextSiblingFilterFactory(f))
      factories.push_back(f);
    KsReleaseDevice(device);
    return factories;
  }
  // The audio factories by friendly name.
  std::map<std::u16string, PKSFILTERFACTORY> AudioFactories() {
    // Audio factories are recognised by the audio descriptor set's reference GUID, and their
    // Context is that set. A repeated name is reported, because the map would otherwise keep only
    // one of the two.
    std::map<std::u16string, PKSFILTERFACTORY> audio;
    for (PKSFILTERFACTORY f : Factories())
      if (f->FilterDescriptor->ReferenceGuid != nullptr &&
          *f->FilterDescriptor->ReferenceGuid == AudioFilterDescriptorSet::Reference()) {
        auto *set = static_cast<AudioFilterDescriptorSet *>(f->Context);
        EXPECT_EQ(audio.count(set->Definition().friendlyName), 0u) << "a name twice";
        audio[set->Definition().friendlyName] = f;
      }
    return audio;
  }
  // The MIDI factories by output port.
  std::map<LONG, PKSFILTERFACTORY> MidiFactories() {
    // Works in the same way for MIDI, keyed by each set's output port.
    std::map<LONG, PKSFILTERFACTORY> midi;
    for (PKSFILTERFACTORY f : Factories())
      if (f->FilterDescriptor->ReferenceGuid != nullptr &&
          *f->FilterDescriptor->ReferenceGuid == MidiFilterDescriptorSet::Reference()) {
        auto *set = static_cast<MidiFilterDescriptorSet *>(f->Context);
        EXPECT_EQ(midi.count(set->outputPort), 0u) << "a port twice";
        midi[set->outputPort] = f;
      }
    return midi;
  }
  static AudioFilterDescriptorSet &SetOf(PKSFILTERFACTORY factory) {
    return *static_cast<AudioFilterDescriptorSet *>(factory->Context);
  }
  static std::u16string LinkOf(PKSFILTERFACTORY factory) {
    // Length counts bytes, so it is divided by the WCHAR size. The buffer is not read as
    // terminated.
    PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(factory);
    return std::u16string(link->Buffer, link->Length / sizeof(WCHAR));
  }
  // The user-mode path of the factory's enabled first interface, or "".
  static std::u16string PathOf(PKSFILTERFACTORY factory) {
    // The link and each enabled interface are compared by their key path, so their texts need not
    // match.
    std::u16string key = Kernel::DeviceInterfaceKeyPath(LinkOf(factory));
    for (const Kernel::DeviceInterface &found : Kernel::EnabledDeviceInterfaces())
      if (Kernel::DeviceInterfaceKeyPath(found.path) == key) return found.path;
    return {};
  }
  static bool IsEnabled(PKSFILTERFACTORY factory) { return !PathOf(factory).empty(); }
  // Every audio factory's sample-rate range, from its pins' data ranges.
  static std::pair<ULONG, ULONG> RateRange(PKSFILTERFACTORY factory) {
    // Returns the first data range whose size is that of KSDATARANGE_AUDIO, taking pins in order.
    // It returns {0, 0} when no pin has one.
    const KSFILTER_DESCRIPTOR *filter = factory->FilterDescriptor;
    for (ULONG p = 0; p < filter->PinDescriptorsCount; ++p) {
      const KSPIN_DESCRIPTOR &pin = filter->PinDescriptors[p].PinDescriptor;
      for (ULONG r = 0; r < pin.DataRangesCount; ++r) {
        auto *range = reinterpret_cast<const KSDATARANGE_AUDIO *>(pin.DataRanges[r]);
        if (range->DataRange.FormatSize == sizeof(KSDATARANGE_AUDIO))
          return {range->MinimumSampleFrequency, range->MaximumSampleFrequency};
      }
    }
    return {0, 0};
  }
  void SetRate(ULONG rateIndex, ULONG rate) {
    // The rate is requested by index, and the test waits until the model reports the new rate in
    // hertz. The tests pass index 3 together with 96000.
    ULONG id = 0;
    Context()->Engine()->SetSampleRate(&id, rateIndex);
    ASSERT_TRUE(machine::WaitUntil([&] { return Context()->Model()->GetSampleRate() == rate; }));
  }
  // Works as DriverRig::ControlFilterPath does: the topology interface whose reference is the
  // package GUID text.
  static std::u16string ControlPath() {
    for (const Kernel::DeviceInterface &i : Kernel::EnabledDeviceInterfaces())
      if (i.category == KSCATEGORY_TOPOLOGY && i.reference == RegistryLayout::kPackageGuidText) return i.path;
    return {};
  }
  static NTSTATUS ComponentId(Kernel::FakeProcess &process, HANDLE file) {
    // A general component-id property request. The tests use its success to show that a handle
    // still reaches a working filter.
    KSPROPERTY property{{{KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET}}};
    KSCOMPONENTID id{};
    return process.IoControl(file, IOCTL_KS_PROPERTY, &property, sizeof property, &id, sizeof id, nullptr);
  }
};

// After a plug the device offers its seven stereo and two multichannel
// filters, each enabled, with the names, kinds and pin names of the product.
TEST_F(FilterSetTest, PlugPublishesTheProductsAudioFilters) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  std::map<std::u16string, PKSFILTERFACTORY> audio = AudioFactories();
  std::vector<AudioFilterDefinition> expected = AudioFilterProduct::All();
  ASSERT_EQ(audio.size(), expected.size());
  for (const AudioFilterDefinition &want : expected) {
    SCOPED_TRACE(std::string(want.friendlyName, want.friendlyName + 30));
    ASSERT_EQ(audio.count(want.friendlyName), 1u);
    PKSFILTERFACTORY factory = audio[want.friendlyName];
    const AudioFilterDefinition &got = SetOf(factory).Definition();
    EXPECT_EQ(got.direction, want.direction);
    EXPECT_EQ(got.firstChannel, want.firstChannel);
    EXPECT_EQ(got.channelCount, want.channelCount);
    EXPECT_EQ(got.kindCode, want.kindCode);
    EXPECT_EQ(got.digital, want.digital);
    EXPECT_EQ(got.mainEndpoint, want.mainEndpoint);
    EXPECT_EQ(*got.pinName, *want.pinName);
    EXPECT_TRUE(IsEnabled(factory));
    // Each published filter's set is marked as claimed.
    EXPECT_EQ(SetOf(factory).claimed, 1);
  }
  EXPECT_EQ(SetOf(audio[u"Zarn Tavra Stereo Out 5-6"]).Type(), AudioFilterDescriptorSet::SpdifRenderFilter);
  EXPECT_EQ(SetOf(audio[u"Zarn Tavra Multichannel Out"]).Type(), AudioFilterDescriptorSet::RenderFilter);
  EXPECT_EQ(SetOf(audio[u"Zarn Tavra Multichannel In"]).Type(), AudioFilterDescriptorSet::CaptureFilter);
  // The control filter's interface is enabled alongside the audio filters.
  EXPECT_FALSE(ControlPath().empty());

  // Two MIDI filters of both directions, one per cable, named after their
  // ports, each found in the audio, render and capture categories.
  std::map<LONG, PKSFILTERFACTORY> midi = MidiFactories();
  ASSERT_EQ(midi.size(), 2u);
  const char16_t *names[] = {u"TAVRA", u"EXTERNAL"};
  for (LONG port : {0, 1}) {
    SCOPED_TRACE(port);
    const auto &set = *static_cast<MidiFilterDescriptorSet *>(midi[port]->Context);
    EXPECT_EQ(set.direction, MidiFilterDescriptorSet::Both);
    EXPECT_EQ(set.inputPort, port);
    const KSFILTER_DESCRIPTOR &filter = *midi[port]->FilterDescriptor;
    // Each MIDI filter has five pins, with data flows and communications checked by index against
    // the two arrays below.
    ASSERT_EQ(filter.PinDescriptorsCount, 5u);
    const KSPIN_DATAFLOW flows[] = {KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_OUT, KSPIN_DATAFLOW_IN,
                                    KSPIN_DATAFLOW_OUT};
    const KSPIN_COMMUNICATION communications[] = {KSPIN_COMMUNICATION_SINK, KSPIN_COMMUNICATION_SINK,
                                                  KSPIN_COMMUNICATION_NONE, KSPIN_COMMUNICATION_NONE,
                                                  KSPIN_COMMUNICATION_SINK};
    for (ULONG p = 0; p < 5; ++p) {
      EXPECT_EQ(filter.PinDescriptors[p].PinDescriptor.DataFlow, flows[p]) << p;
      EXPECT_EQ(filter.PinDescriptors[p].PinDescriptor.Communication, communications[p]) << p;
    }
    ASSERT_EQ(filter.CategoriesCount, 3u);
    for (const GUID &category : {KSCATEGORY_AUDIO, KSCATEGORY_RENDER, KSCATEGORY_CAPTURE}) {
      bool found = false;
      for (const Kernel::DeviceInterface &i : Kernel::EnabledDeviceInterfaces())
        found |= i.category == category && i.reference == names[port];
      EXPECT_TRUE(found);
    }
  }
}

// A rebuild re-enables the same factories with the record's rate range;
// one whose identity the record drops stays, disabled. Every rebuild
// raises the settings event.
TEST_F(FilterSetTest, RebuildsReuseFactoriesAndDisableDroppedOnes) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  Kernel::FakeProcess &process = NewProcess();
  // A handle to the control filter. The settings-changed event is enabled on it and signals the
  // process's event.
  HANDLE control = process.OpenFile(ControlPath());
  ASSERT_NE(control, nullptr);
  HANDLE event = process.CreateEvent(true, false);
  KSEVENT request{{{KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED, KSEVENT_TYPE_ENABLE}}};
  KSEVENTDATA data{};
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = event;
  ASSERT_EQ(process.IoControl(control, IOCTL_KS_ENABLE_EVENT, &request, sizeof request, &data, sizeof data, nullptr),
            STATUS_SUCCESS);

  // The factory pointers before any rebuild. The rebuild must give back the same pointers in the
  // same order.
  std::vector<PKSFILTERFACTORY> before = Factories();
  SetRate(3, 96000);
  // The event is reset before each rebuild, so a signal seen afterwards comes from that rebuild.
  process.ResetEvent(event);
  Context()->OnFormatChanged();
  EXPECT_TRUE(process.WaitEvent(event, std::chrono::seconds(5)));
  EXPECT_EQ(Factories(), before) << "no factory created or lost";
  for (const auto &[name, factory] : AudioFactories()) {
    EXPECT_TRUE(IsEnabled(factory));
    // After the change to 96000, every audio filter offers 44100 to 96000.
    EXPECT_EQ(RateRange(factory), std::make_pair(44100u, 96000u));
  }

  CapabilitiesRecord record;
  Context()->Engine()->GetCapabilities(&record);
  // Only the channel count is changed; Rebuild then plans from this record.
  record.output.channelCount = 4;  // no S/PDIF outputs
  process.ResetEvent(event);
  RuntimeFilterSet::Rebuild(*Context(), record);
  EXPECT_TRUE(process.WaitEvent(event, std::chrono::seconds(5)));
  std::map<std::u16string, PKSFILTERFACTORY> audio = AudioFactories();
  ASSERT_EQ(audio.count(u"Zarn Tavra Stereo Out 5-6"), 1u) << "not deleted";
  EXPECT_FALSE(IsEnabled(audio[u"Zarn Tavra Stereo Out 5-6"]));
  // A dropped filter keeps its factory but is disabled, and it is no longer marked claimed.
  EXPECT_EQ(SetOf(audio[u"Zarn Tavra Stereo Out 5-6"]).claimed, 0);
  EXPECT_TRUE(IsEnabled(audio[u"Zarn Tavra Stereo Out 1-2"]));
  // The four line outputs make a multichannel filter of another kind with
  // the same name: it replaces the kind-3 one, which would hold its
  // interface paths.
  PKSFILTERFACTORY multi = audio[u"Zarn Tavra Multichannel Out"];
  EXPECT_EQ(SetOf(multi).Definition().kindCode, 0);
  EXPECT_EQ(SetOf(multi).Definition().channelCount, 4u);
  EXPECT_TRUE(IsEnabled(multi));
  // Replacing the multichannel factory leaves the total number of factories unchanged.
  EXPECT_EQ(Factories().size(), before.size());
  EXPECT_TRUE(process.CloseHandle(control));
}

// At DISPATCH_LEVEL the rebuild goes to a work item with the pending flag
// set, which clears when it has run; without memory for the work it is
// dropped and the flag cleared at once.
TEST_F(FilterSetTest, RebuildAtDispatchLevelIsDeferred) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  RuntimeFilterSet filterSet;
  // All audio filters are disabled first, so a rebuild that ran shows as filters enabled again.
  filterSet.SetFactoriesState(*Context(), false);
  for (const auto &[name, factory] : AudioFactories()) EXPECT_FALSE(IsEnabled(factory));

  // Allocations under DeviceSettingsTag are made to fail, so the deferred rebuild has no memory
  // for its work.
  host.GetPool().InjectFailures(DeviceSettingsTag, 0, 1);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  filterSet.RebuildAudioFilters(*Context());
  // The flag is read while the IRQL is still at DISPATCH_LEVEL, before the IRQL is lowered.
  bool pending = Context()->IsRebuildPending();
  KeLowerIrql(old);
  host.GetPool().ClearInjection();
  EXPECT_FALSE(pending);
  // After the host is idle, no rebuild has run, so every filter is still disabled.
  EXPECT_TRUE(host.WaitIdle());
  for (const auto &[name, factory] : AudioFactories()) EXPECT_FALSE(IsEnabled(factory)) << "dropped";

  // With memory available, the work item runs, clears the flag, and brings all nine filters back
  // enabled.
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  filterSet.RebuildAudioFilters(*Context());
  KeLowerIrql(old);
  EXPECT_TRUE(machine::WaitUntil([&] { return !Context()->IsRebuildPending(); }));
  EXPECT_TRUE(host.WaitIdle());
  std::map<std::u16string, PKSFILTERFACTORY> audio = AudioFactories();
  EXPECT_EQ(audio.size(), 9u);
  for (const auto &[name, factory] : audio) EXPECT_TRUE(IsEnabled(factory));
}

// With Windows 6.0 the 54 pin names are written at the device's start of
// life, each key created; with 5.1 none is.
TEST_F(FilterSetTest, MediaCategoryNamesWithWindows60Only) {
  // Only a plug, with no start: the names must already be written once the device has been added.
  // Each of the 54 keys holds a "Name" of type REG_SZ and a "Display" value of four zero bytes.
  ASSERT_EQ(Plug(), STATUS_SUCCESS);
  for (ULONG i = 0; i < MediaCategories::Count; ++i) {
    RegistryPath key = kMediaCategories;
    key.push_back(GuidText(*MediaCategories::PinName(i)));
    WCHAR name[64];
    MediaCategories::DisplayName(i, name);
    ULONG type = 0;
    std::vector<UCHAR> data;
    ASSERT_EQ(host.Registry().QueryValue(key, u"Name", type, data), STATUS_SUCCESS) << i;
    EXPECT_EQ(type, ULONG{REG_SZ});
    EXPECT_EQ(data, Bytes(name));
    ASSERT_EQ(host.Registry().QueryValue(key, u"Display", type, data), STATUS_SUCCESS);
    EXPECT_EQ(type, ULONG{REG_BINARY});
    EXPECT_EQ(data, std::vector<UCHAR>(4, 0));
  }
  // The ADAT key is looked up by literal text, which checks that the driver names its keys in
  // GuidText's form.
  RegistryPath adat = kMediaCategories;
  adat.push_back(u"{6E7982E9-055C-4684-808A-6E481F5FA041}");
  ULONG type = 0;
  std::vector<UCHAR> data;
  ASSERT_EQ(host.Registry().QueryValue(adat, u"Name", type, data), STATUS_SUCCESS);
  EXPECT_EQ(data, Bytes(u"ADAT (1)"));
}

// A separate host with its own WDM version, which the comment above calls 5.1, so no fixture is
// used.
TEST(FilterSetWdmTest, NoMediaCategoryNamesBeforeWindows60) {
  Kernel::HostOptions options;
  options.wdmMajor = 1;
  options.wdmMinor = 0x20;
  Kernel::InProcessHost host(options);
  CreateKeys(host.Registry(), kMediaCategories);
  {
    DriverRig rig;
    // The rig has just installed its recorder; clearing it lets the driver's own filter set
    // decide.
    DeviceContext::UseFilterSet(nullptr);
    ASSERT_EQ(rig.Plug(), STATUS_SUCCESS);
    std::u16string name;
    // Asking for subkey 0 gives STATUS_NO_MORE_ENTRIES, so no key was created under
    // MediaCategories.
    EXPECT_EQ(host.Registry().EnumerateKey(kMediaCategories, 0, name), STATUS_NO_MORE_ENTRIES);
  }
  // The rig is destroyed at the end of the inner scope, so the host must go idle with the driver
  // unloaded.
  EXPECT_TRUE(host.WaitIdle());
}

// The endpoints of this device follow a rate change to 96000; others, and
// formats that are already right, zero or missing, stay as they were.
TEST_F(FilterSetTest, RateChangeRewritesThisDevicesEndpointFormats) {
  struct Endpoint {
    const char *what;
    std::u16string direction;
    std::u16string id;
    std::u16string deviceId;
    std::vector<UCHAR> format;  // empty: no format values
    bool rewritten;
  };
  // "{1}." takes up the four characters that the match skips. The rest starts with the hardware id
  // prefix.
  const std::u16string ours = u"{1}.USB\\VID_8C3F&PID_C3D7&MI_01\\7&2f1c&0&0001";
  // Only the first two endpoints must be rewritten. The others differ in one way each: an
  // already-right format, a zero rate, no format values, an over-long id, another product id, an
  // empty id, or an id that is only part of the prefix.
  const Endpoint endpoints[] = {
      {"ours, capture", u"Capture", u"{0.0.1.00000000}.{aa}", ours, StoredFormat(48000, 16), true},
      {"ours, render, lower case", u"Render", u"{0.0.0.00000000}.{bb}", u"{1}.usb\\vid_8c3f&pid_c3d7\\5&1",
       StoredFormat(48000, 16), true},
      {"already right", u"Render", u"{0.0.0.00000000}.{cc}", ours, StoredFormat(96000, 32), false},
      {"rate 0", u"Render", u"{0.0.0.00000000}.{dd}", ours, StoredFormat(0, 16), false},
      {"no format values", u"Render", u"{0.0.0.00000000}.{ee}", ours, {}, false},
      {"device id too long", u"Render", u"{0.0.0.00000000}.{ff}", ours + std::u16string(200, u'x'),
       StoredFormat(48000, 16), false},
      {"another device", u"Capture", u"{0.0.1.00000000}.{11}", u"{1}.USB\\VID_8C3F&PID_C3D8\\1",
       StoredFormat(48000, 16), false},
      {"an empty id", u"Capture", u"{0.0.1.00000000}.{22}", u"{1}.", StoredFormat(48000, 16), false},
      {"a prefix of ours", u"Capture", u"{0.0.1.00000000}.{33}", u"{1}.USB\\VID_8C3F", StoredFormat(48000, 16), false},
  };
  auto keyOf = [](const Endpoint &e) {
    RegistryPath key = Endpoints(e.direction);
    key.push_back(e.id);
    key.push_back(u"Properties");
    return key;
  };
  // Every endpoint is stored before the plug, so the rewrite triggered by the rate change finds
  // them.
  for (const Endpoint &e : endpoints) {
    CreateKeys(host.Registry(), keyOf(e));
    host.Registry().SetValue(keyOf(e), kDeviceIdValue, REG_SZ, Bytes(e.deviceId));
    // An endpoint with an empty `format` gets its device id only, without either format value.
    if (!e.format.empty()) {
      host.Registry().SetValue(keyOf(e), kFormatValue, REG_BINARY, e.format);
      host.Registry().SetValue(keyOf(e), kFormatValue2, REG_BINARY, e.format);
    }
  }
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  // The change to 96000 is what triggers the rewrite.
  SetRate(3, 96000);
  auto read = [&](const Endpoint &e, const char16_t *value) {
    ULONG type = 0;
    std::vector<UCHAR> data;
    host.Registry().QueryValue(keyOf(e), value, type, data);
    return data;
  };
  // Waits until one rewritten value has appeared, then waits for the host to go idle so that the
  // rest are done too.
  ASSERT_TRUE(
      machine::WaitUntil([&] { return FormatOf(read(endpoints[1], kFormatValue2)).Format.nSamplesPerSec == 96000; }));
  EXPECT_TRUE(host.WaitIdle());
  for (const Endpoint &e : endpoints) {
    SCOPED_TRACE(e.what);
    for (const char16_t *value : {kFormatValue, kFormatValue2}) {
      std::vector<UCHAR> stored = read(e, value);
      if (!e.rewritten) {
        EXPECT_EQ(stored, e.format);
        continue;
      }
      // A rewritten value keeps its 48 bytes and its first 8 bytes.
      ASSERT_EQ(stored.size(), 48u);
      EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + 8, e.format.begin())) << "the leading bytes";
      WAVEFORMATEXTENSIBLE format = FormatOf(stored);
      EXPECT_EQ(format.Format.nSamplesPerSec, 96000u);
      EXPECT_EQ(format.Format.wBitsPerSample, 32);
      // For 2 channels at 32 bits, the block is 2 × 32 / 8 = 8 bytes, and 8 × 96000 = 768000 bytes
      // per second.
      EXPECT_EQ(format.Format.nBlockAlign, 8);
      EXPECT_EQ(format.Format.nAvgBytesPerSec, 768000u);
      // The valid bits differ between the two values: 32 in the first and 24 in the second.
      EXPECT_EQ(format.Samples.wValidBitsPerSample, value == kFormatValue ? 32 : 24);
      EXPECT_EQ(format.Format.wFormatTag, 0xFFFE);
      EXPECT_EQ(format.Format.cbSize, 22);
    }
  }
  // Without a hardware id prefix nothing is touched.
  host.Registry().SetValue(keyOf(endpoints[0]), kFormatValue, REG_BINARY, StoredFormat(44100, 16));
  // With a null prefix the rewrite fails at once, and the 44100 value just stored stays as it is.
  EXPECT_EQ(EndpointFormats::Rewrite(nullptr, 88200), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(FormatOf(read(endpoints[0], kFormatValue)).Format.nSamplesPerSec, 44100u);
}

// A PnP stop and start (the rebalance sequence), once with nothing open and
// once with the control filter open: the audio factories go with the stop
// (an open one when it closes), the next start creates them again with the
// same names and interface paths and none twice, and the control filter
// stays, answering a handle opened before the stop.
TEST_F(FilterSetTest, StopAndStartRebuildTheFactoriesAndKeepTheControlFilter) {
  ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
  // The symbolic links from before any stop. Each restart must give every filter its old link
  // back.
  std::map<std::u16string, std::u16string> links;
  for (const auto &[name, factory] : AudioFactories()) links[name] = LinkOf(factory);
  std::map<LONG, std::u16string> midiLinks;
  for (const auto &[port, factory] : MidiFactories()) midiLinks[port] = LinkOf(factory);
  ASSERT_EQ(midiLinks.size(), 2u);
  std::u16string control = ControlPath();
  // The first round opens nothing. The second holds the control filter and one audio filter open
  // across the stop.
  for (bool controlOpen : {false, true}) {
    SCOPED_TRACE(controlOpen ? "control filter open" : "nothing open");
    Kernel::FakeProcess &process = NewProcess();
    HANDLE held = controlOpen ? process.OpenFile(control) : nullptr;
    HANDLE audio = controlOpen ? process.OpenFile(PathOf(AudioFactories()[u"Zarn Tavra Stereo In 1-2"])) : nullptr;
    EXPECT_EQ(held != nullptr && audio != nullptr, controlOpen);
    // The query comes first and the stop second, as in a rebalance.
    ASSERT_EQ(Pnp(IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
    ASSERT_EQ(Pnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_TRUE(AudioFactories().empty()) << "gone after the stop";
    EXPECT_TRUE(MidiFactories().empty());
    // While the device is stopped, the control filter's interface is not enabled.
    EXPECT_TRUE(ControlPath().empty());
    ASSERT_EQ(Pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
    std::map<std::u16string, PKSFILTERFACTORY> audioFactories = AudioFactories();
    ASSERT_EQ(audioFactories.size(), 9u);
    for (const auto &[name, factory] : audioFactories) {
      EXPECT_EQ(LinkOf(factory), links[name]);
      EXPECT_TRUE(IsEnabled(factory));
    }
    std::map<LONG, PKSFILTERFACTORY> midiFactories = MidiFactories();
    ASSERT_EQ(midiFactories.size(), 2u);
    for (const auto &[port, factory] : midiFactories) {
      EXPECT_EQ(LinkOf(factory), midiLinks[port]);
      EXPECT_TRUE(IsEnabled(factory));
      // Each recreated MIDI filter must open through its enabled path.
      HANDLE midi = process.OpenFile(PathOf(factory));
      ASSERT_NE(midi, nullptr) << "the MIDI filter opens";
      EXPECT_TRUE(process.CloseHandle(midi));
    }
    EXPECT_EQ(ControlPath(), control);
    HANDLE fresh = process.OpenFile(control);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ComponentId(process, fresh), STATUS_SUCCESS);
    if (controlOpen) {
      // Handles opened before the stop still answer the property request.
      EXPECT_EQ(ComponentId(process, held), STATUS_SUCCESS);
      EXPECT_EQ(ComponentId(process, audio), STATUS_SUCCESS) << "the old filter lives on";
    }
    // The process is removed from `processes` after it exits, so that TearDown does not exit it
    // again.
    process.Exit();
    std::erase(processes, &process);
  }
}

}  // namespace
