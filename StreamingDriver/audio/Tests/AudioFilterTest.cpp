// The run-time audio filters on a started simulated Tavra: their
// descriptors, reference strings and interface keys, the rate and channel
// rewrite, failures, and the filter's properties and format agreement
// through a process's handle.
#include <AudioFilterDescriptorSet.h>
#include <AudioFilterFactory.h>
#include <AudioPins.h>
#include <StreamEngine.h>
#include <TavraDevice.h>
#include <kernel/DeviceInterfaces.h>
#include <winioctl.h>

#include <cstring>

#include "AudioFilterProduct.h"
#include "DriverFixture.h"

namespace {

using AudioFilterProduct::Definition;
using AudioFilterProduct::kIn;
using AudioFilterProduct::kOut;
using AudioFilterProduct::MakeWave;
using AudioFilterProduct::Wave;

// The same reference string that MakeReferenceString derives when publishing a filter, so PathOf
// can find the filter's interfaces. The array holds ReferenceChars characters plus one.
std::u16string Reference(const AudioFilterDefinition &definition) {
  WCHAR reference[AudioFilterFactory::ReferenceChars + 1];
  AudioFilterFactory::MakeReferenceString(definition.friendlyName, reference);
  return reference;
}

// The enabled interface of a category with a reference string, or "".
std::u16string PathOf(const GUID &category, const std::u16string &reference) {
  // Interfaces of another category or reference string are skipped, and the first match wins. An
  // empty result means the filter is not published.
  for (const Kernel::DeviceInterface &found : Kernel::EnabledDeviceInterfaces())
    if (found.category == category && found.reference == reference) return found.path;
  return {};
}

// A REG_SZ value of an interface's parameters key.
std::u16string ReadInterfaceValue(const std::u16string &path, const std::u16string &name) {
  // The interface key path is relative; prefixing the machine root gives the absolute name that
  // ZwOpenKey takes.
  std::u16string keyPath = u"\\Registry\\Machine\\" + Kernel::DeviceInterfaceKeyPath(path);
  // UNICODE_STRING lengths count bytes, hence two per char16_t; no terminator is needed.
  UNICODE_STRING keyName{static_cast<USHORT>(keyPath.size() * 2), static_cast<USHORT>(keyPath.size() * 2),
                         keyPath.data()};
  OBJECT_ATTRIBUTES attributes{sizeof(OBJECT_ATTRIBUTES), nullptr, &keyName, OBJ_KERNEL_HANDLE, nullptr, nullptr};
  HANDLE key = nullptr;
  // Failures come back as marker text rather than an empty string, so a failing EXPECT_EQ shows
  // which step missed.
  if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return u"<no key>";
  std::u16string valueText = name;
  UNICODE_STRING valueName{static_cast<USHORT>(valueText.size() * 2), static_cast<USHORT>(valueText.size() * 2),
                           valueText.data()};
  alignas(8) UCHAR buffer[512];
  ULONG length = 0;
  // A value whose full information exceeds the 512-byte buffer fails the query and yields the
  // no-value marker.
  NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, buffer, sizeof buffer, &length);
  ZwClose(key);
  if (!NT_SUCCESS(status)) return u"<no value>";
  auto *full = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer);
  // The value's data starts DataOffset bytes into the full-information record. As REG_SZ it ends
  // in a NUL, which ends the returned string.
  return reinterpret_cast<const char16_t *>(buffer + full->DataOffset);
}

class AudioFilterTest : public DriverFixture {
 protected:
  static constexpr ULONG Rate48k = 1;  // the model's rate index

  // The device runs at 48000.
  void SetUp() override {
    DriverFixture::SetUp();
    ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
    ULONG id = 0;
    Context()->Engine()->SetSampleRate(&id, Rate48k);
    // The test polls until the model reports 48000 instead of assuming SetSampleRate has taken
    // effect on return, so every test starts at that rate.
    ASSERT_TRUE(machine::WaitUntil([&] { return Context()->Model()->GetSampleRate() == 48000; }));
  }
  void TearDown() override {
    // Every fake process exits before the fixture tears the driver down, so none outlives it.
    for (Kernel::FakeProcess *process : processes) process->Exit();
    DriverFixture::TearDown();
  }
  HRESULT CreateFactory(const AudioFilterDefinition &definition, AudioFilterDescriptorSet **set) {
    // The factory is created holding the device, as CreateAll does for the product.
    KsAcquireDevice(KsDevice());
    HRESULT result = AudioFilterFactory::Create(*Context(), definition, set);
    KsReleaseDevice(KsDevice());
    return result;
  }
  AudioFilterDescriptorSet *MustCreate(const AudioFilterDefinition &definition) {
    AudioFilterDescriptorSet *set = nullptr;
    // EXPECT rather than ASSERT, so a failure still returns and the caller's ASSERT_NE on the null
    // set stops the test.
    EXPECT_EQ(CreateFactory(definition, &set), S_OK);
    return set;
  }
  // A process with the filter of a definition open.
  HANDLE OpenFilter(const AudioFilterDefinition &definition) {
    // All filters opened by one test share a single process, created on first use.
    if (process == nullptr) process = &NewProcess();
    return process->OpenFile(PathOf(KSCATEGORY_AUDIO, Reference(definition)));
  }
  Kernel::FakeProcess *process = nullptr;
};

// The descriptors follow the definition's type: categories, node,
// connections, pins with their flow, flags, instances, framing, ranges, and
// the bridge's category and name. The multichannel output is a render
// filter.
TEST_F(AudioFilterTest, DescriptorsFollowTheDefinition) {
  struct Case {
    AudioFilterDefinition definition;
    AudioFilterDescriptorSet::FilterType type;
    const GUID *category;
    std::vector<const GUID *> nodes;
    std::vector<KSTOPOLOGY_CONNECTION> connections;
    std::vector<KSPIN_DATAFLOW> flows;  // streaming pins, then the bridge
    std::vector<ULONG> rangeCounts;
    const GUID *bridgeCategory;
    const GUID *bridgeName;
  };
  // F stands for the filter's own pins in the connection tuples {FromNode, FromNodePin, ToNode,
  // ToNodePin}. Example: a render filter has {F,0,0,1}, streaming pin 0 into the DAC node, and
  // {0,0,F,1}, the DAC out to bridge pin 1. S/PDIF render has two streaming pins, each into its
  // own node, and both nodes lead to bridge pin 2.
  const ULONG F = KSFILTER_NODE;
  const Case cases[] = {
      {Definition(u"Zarn Tavra Stereo In 1-2", kIn, 0, 2, 0, false, false, &AudioFilterProduct::kLine12),
       AudioFilterDescriptorSet::CaptureFilter, &KSCATEGORY_CAPTURE, {&KSNODETYPE_ADC},
       {{F, 1, 0, 1}, {0, 0, F, 0}}, {KSPIN_DATAFLOW_OUT, KSPIN_DATAFLOW_IN}, {2, 1}, &KSNODETYPE_LINE_CONNECTOR,
       &AudioFilterProduct::kLine12},
      {Definition(u"Zarn Tavra Stereo In 5-6", kIn, 4, 2, 1, true, false, &AudioFilterProduct::kSpdif),
       AudioFilterDescriptorSet::SpdifCaptureFilter, &KSCATEGORY_CAPTURE, {&KSNODETYPE_ADC},
       {{F, 1, 0, 1}, {0, 0, F, 0}}, {KSPIN_DATAFLOW_OUT, KSPIN_DATAFLOW_IN}, {2, 1}, &KSNODETYPE_LINE_CONNECTOR,
       &AudioFilterProduct::kSpdif},
      {Definition(u"Zarn Tavra Stereo Out 1-2", kOut, 0, 2, 0, false, false, &AudioFilterProduct::kLine12),
       AudioFilterDescriptorSet::RenderFilter, &KSCATEGORY_RENDER, {&KSNODETYPE_DAC}, {{F, 0, 0, 1}, {0, 0, F, 1}},
       {KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_OUT}, {2, 1}, &KSNODETYPE_LINE_CONNECTOR, &AudioFilterProduct::kLine12},
      {Definition(u"Zarn Tavra Stereo Out 5-6", kOut, 4, 2, 1, true, false, &AudioFilterProduct::kSpdif),
       AudioFilterDescriptorSet::SpdifRenderFilter, &KSCATEGORY_RENDER,
       {&KSNODETYPE_DAC, &KSNODETYPE_SPDIF_INTERFACE},
       {{F, 0, 0, 1}, {0, 0, F, 2}, {F, 1, 1, 1}, {1, 0, F, 2}},
       {KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_OUT}, {2, 4, 1}, &KSNODETYPE_SPDIF_INTERFACE,
       &AudioFilterProduct::kSpdif},
      {Definition(u"Zarn Tavra Multichannel Out", kOut, 0, 6, 3, true, true, &AudioFilterProduct::kMultichannel),
       AudioFilterDescriptorSet::RenderFilter, &KSCATEGORY_RENDER, {&KSNODETYPE_DAC}, {{F, 0, 0, 1}, {0, 0, F, 1}},
       {KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_OUT}, {2, 1}, &KSNODETYPE_SPEAKER, &AudioFilterProduct::kMultichannel},
      {Definition(u"Zarn Tavra Multichannel In", kIn, 0, 8, 3, true, true, &AudioFilterProduct::kMultichannel),
       AudioFilterDescriptorSet::CaptureFilter, &KSCATEGORY_CAPTURE, {&KSNODETYPE_ADC},
       {{F, 1, 0, 1}, {0, 0, F, 0}}, {KSPIN_DATAFLOW_OUT, KSPIN_DATAFLOW_IN}, {2, 1}, &KSNODETYPE_LINE_CONNECTOR,
       &AudioFilterProduct::kMultichannel},
      {Definition(u"Old Out", kOut, 0, 2, 0, false, false, &AudioFilterProduct::kLine12,
                  DeviceContext::WdmVersion51),
       AudioFilterDescriptorSet::RenderFilter, &KSCATEGORY_RENDER, {&KSNODETYPE_DAC}, {{F, 0, 0, 1}, {0, 0, F, 1}},
       {KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_OUT}, {2, 1}, &KSNODETYPE_SPEAKER, &KSAUDFNAME_VOLUME_CONTROL},
      {Definition(u"Old In", kIn, 0, 2, 0, false, false, &AudioFilterProduct::kLine12, DeviceContext::WdmVersion51),
       AudioFilterDescriptorSet::CaptureFilter, &KSCATEGORY_CAPTURE, {&KSNODETYPE_ADC},
       {{F, 1, 0, 1}, {0, 0, F, 0}}, {KSPIN_DATAFLOW_OUT, KSPIN_DATAFLOW_IN}, {2, 1}, &KSNODETYPE_LINE_CONNECTOR,
       &KSAUDFNAME_RECORDING_CONTROL},
  };
  for (const Case &c : cases) {
    std::u16string name(c.definition.friendlyName);
    // Narrowing each char16_t to char is enough for these ASCII names.
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    AudioFilterDescriptorSet *set = MustCreate(c.definition);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Type(), c.type);
    const KSFILTER_DESCRIPTOR &filter = *set->Filter();
    // The audio category always comes first, then the one for the filter's direction.
    ASSERT_EQ(filter.CategoriesCount, 2u);
    EXPECT_EQ(filter.Categories[0], KSCATEGORY_AUDIO);
    EXPECT_EQ(filter.Categories[1], *c.category);
    ASSERT_EQ(filter.NodeDescriptorsCount, c.nodes.size());
    for (size_t n = 0; n < c.nodes.size(); ++n) EXPECT_EQ(*filter.NodeDescriptors[n].Type, *c.nodes[n]);
    ASSERT_EQ(filter.ConnectionsCount, c.connections.size());
    // A KSTOPOLOGY_CONNECTION is four ULONGs, or 16 bytes, so the connections are compared byte
    // for byte and in order.
    EXPECT_EQ(std::memcmp(filter.Connections, c.connections.data(), c.connections.size() * 16), 0);
    EXPECT_EQ(filter.ComponentId->Manufacturer,
              (GUID{0xD5A48096, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}}));
    ASSERT_EQ(filter.PinDescriptorsCount, c.flows.size());
    for (ULONG p = 0; p < filter.PinDescriptorsCount; ++p) {
      SCOPED_TRACE(p);
      const KSPIN_DESCRIPTOR_EX &pin = filter.PinDescriptors[p];
      EXPECT_EQ(pin.PinDescriptor.DataFlow, c.flows[p]);
      EXPECT_EQ(pin.PinDescriptor.DataRangesCount, c.rangeCounts[p]);
      // The bridge is always the last pin; it takes no instances, has no communication and offers
      // only an analog range.
      bool bridge = p + 1 == filter.PinDescriptorsCount;
      if (bridge) {
        EXPECT_EQ(pin.InstancesPossible, 0u);
        EXPECT_EQ(pin.PinDescriptor.Communication, KSPIN_COMMUNICATION_NONE);
        EXPECT_EQ(*pin.PinDescriptor.Category, *c.bridgeCategory);
        EXPECT_EQ(*pin.PinDescriptor.Name, *c.bridgeName);
        EXPECT_EQ(pin.PinDescriptor.DataRanges[0]->SubFormat, KSDATAFORMAT_SUBTYPE_ANALOG);
        continue;
      }
      EXPECT_EQ(pin.Flags, c.flows[p] == KSPIN_DATAFLOW_OUT ? 0x10011u : 0x10001u);
      EXPECT_EQ(pin.InstancesPossible, 1u);
      EXPECT_EQ(pin.InstancesNecessary, 0u);
      ASSERT_NE(pin.AllocatorFraming, nullptr);
      // Each streaming pin has exactly one framing item: nonpaged kernel memory, 2 frames of 64 to
      // 8192 bytes.
      const KS_FRAMING_ITEM &item = pin.AllocatorFraming->FramingItem[0];
      EXPECT_EQ(pin.AllocatorFraming->CountItems, 1u);
      EXPECT_EQ(item.MemoryType, KSMEMORY_TYPE_KERNEL_NONPAGED);
      EXPECT_EQ(item.Flags, 0x80000003u);
      EXPECT_EQ(item.Frames, 2u);
      EXPECT_EQ(item.FramingRange.Range.MinFrameSize, 64u);
      EXPECT_EQ(item.FramingRange.Range.MaxFrameSize, 8192u);
      for (ULONG r = 0; r < pin.PinDescriptor.DataRangesCount; ++r) {
        const auto &range = *reinterpret_cast<const KSDATARANGE_AUDIO *>(pin.PinDescriptor.DataRanges[r]);
        // p == 1 gets this far only on the S/PDIF render filter; on the other filters pin 1 is the
        // bridge, which continued above.
        bool passthrough = p == 1;
        EXPECT_EQ(range.DataRange.FormatSize, 88u);
        // On the passthrough pin, ranges 0 and 1 are AC-3 and ranges 2 and 3 are WMA Pro. Every
        // pin alternates the WAVEFORMATEX and DSOUND specifiers by index, so each subformat
        // appears under both.
        EXPECT_EQ(range.DataRange.SubFormat, !passthrough ? KSDATAFORMAT_SUBTYPE_PCM
                                             : r < 2       ? KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL
                                                           : KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO);
        EXPECT_EQ(range.DataRange.Specifier,
                  r % 2 == 0 ? KSDATAFORMAT_SPECIFIER_WAVEFORMATEX : KSDATAFORMAT_SPECIFIER_DSOUND);
        EXPECT_EQ(range.MinimumBitsPerSample, 16u);
        EXPECT_EQ(range.MaximumBitsPerSample, passthrough ? 16u : 32u);
        // The definition's channel count: 2 for the stereo pairs, 6 and 8 for the multichannel
        // filters.
        EXPECT_EQ(range.MaximumChannels, c.definition.channelCount);
        EXPECT_EQ(range.MinimumSampleFrequency, 44100u);
        EXPECT_EQ(range.MaximumSampleFrequency, 96000u);
      }
    }
  }
}

// The reference string is the friendly name's letters and digits in upper
// case; the interface key names the filter and its proxy; the interface is
// on when the definition asks for it.
TEST_F(AudioFilterTest, ReferenceStringsAndInterfaceKeys) {
  struct Case {
    std::u16string name;
    std::u16string reference;
  } cases[] = {
      {u"Line Out 1-2", u"LINEOUT12"},
      {u"Zarn Tavra Stereo Out 1-2", u"ZARNTAVRASTEREOOUT12"},
      {u"Zarn\u00A0Tavra In", u"ZARN_TAVRAIN"},
      {u"a.b/c", u"ABC"},
  };
  for (const Case &c : cases) {
    AudioFilterDefinition definition = Definition(c.name, kOut, 0, 2, 0, false, false, &AudioFilterProduct::kLine12);
    EXPECT_EQ(Reference(definition), c.reference);
  }
  // Index 0 of All() is Stereo Out 1-2 and index 3 is Stereo In 1-2.
  AudioFilterDefinition out12 = AudioFilterProduct::All()[0];
  ASSERT_NE(MustCreate(out12), nullptr);
  AudioFilterDefinition in12 = AudioFilterProduct::All()[3];
  ASSERT_NE(MustCreate(in12), nullptr);
  // Every interface of a factory, one per category, names the filter.
  struct Interface {
    GUID category;
    std::u16string reference;
    std::u16string name;
  } interfaces[] = {
      {KSCATEGORY_AUDIO, u"ZARNTAVRASTEREOOUT12", out12.friendlyName},
      {KSCATEGORY_RENDER, u"ZARNTAVRASTEREOOUT12", out12.friendlyName},
      {KSCATEGORY_AUDIO, Reference(in12), in12.friendlyName},
      {KSCATEGORY_CAPTURE, Reference(in12), in12.friendlyName},
  };
  for (const Interface &i : interfaces) {
    std::u16string path = PathOf(i.category, i.reference);
    std::string shown(path.begin(), path.end());
    ASSERT_FALSE(path.empty()) << std::string(i.reference.begin(), i.reference.end());
    EXPECT_EQ(ReadInterfaceValue(path, u"FriendlyName"), i.name) << shown;
    EXPECT_EQ(ReadInterfaceValue(path, u"CLSID"), u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}") << shown;
  }

  // Index 1 is Stereo Out 3-4. With enableOnCreate cleared, the factory exists but is unpublished
  // until KsFilterFactorySetDeviceClassesState turns its interfaces on.
  AudioFilterDefinition off = AudioFilterProduct::All()[1];
  off.enableOnCreate = 0;
  AudioFilterDescriptorSet *set = MustCreate(off);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(PathOf(KSCATEGORY_AUDIO, Reference(off)).empty());
  EXPECT_EQ(KsFilterFactorySetDeviceClassesState(set->factory, TRUE), STATUS_SUCCESS);
  EXPECT_FALSE(PathOf(KSCATEGORY_AUDIO, Reference(off)).empty());
  EXPECT_TRUE(AudioFilterFactory::Matches(*set, off));
  // Changing only the digital flag is enough for Matches to reject the factory.
  off.digital = 1;
  EXPECT_FALSE(AudioFilterFactory::Matches(*set, off));
}

// The rate and channel rewrite reaches every range of the factory; a
// definition without channels makes no factory; a failed allocation
// publishes nothing.
TEST_F(AudioFilterTest, RewritesAndFailures) {
  AudioFilterDescriptorSet *set = MustCreate(AudioFilterProduct::All()[2]);  // S/PDIF out: sets B and C
  ASSERT_NE(set, nullptr);
  // The range collapses to the single rate 48000, and every range of both streaming pins (p < 2)
  // must show it along with the new channel limit.
  set->SetRateRange(48000, 48000);
  set->SetMaxChannels(4);
  const KSFILTER_DESCRIPTOR &filter = *set->Filter();
  for (ULONG p = 0; p < 2; ++p)
    for (ULONG r = 0; r < filter.PinDescriptors[p].PinDescriptor.DataRangesCount; ++r) {
      const auto &range =
          *reinterpret_cast<const KSDATARANGE_AUDIO *>(filter.PinDescriptors[p].PinDescriptor.DataRanges[r]);
      EXPECT_EQ(range.MinimumSampleFrequency, 48000u);
      EXPECT_EQ(range.MaximumSampleFrequency, 48000u);
      EXPECT_EQ(range.MaximumChannels, 4u);
    }

  AudioFilterDefinition empty = AudioFilterProduct::All()[3];
  empty.channelCount = 0;
  AudioFilterDescriptorSet *none = nullptr;
  // A definition with no channels gives S_FALSE rather than an error, and no set or interface.
  EXPECT_EQ(CreateFactory(empty, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(PathOf(KSCATEGORY_AUDIO, Reference(empty)).empty());

  // An allocation failure under each of three pool tags in turn must give E_FAIL and publish
  // nothing for Stereo In 3-4, which leaves the next iteration free to try again.
  for (ULONG tag : {Kernel::PoolTag("AFCx"), Kernel::PoolTag("PcNw"), Kernel::PoolTag("KsFf")}) {
    SCOPED_TRACE(tag);
    host.GetPool().InjectFailures(tag, 0, 1);
    EXPECT_EQ(CreateFactory(AudioFilterProduct::All()[4], &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(PathOf(KSCATEGORY_AUDIO, Reference(AudioFilterProduct::All()[4])).empty());
  }
}

// The component id through a filter handle.
TEST_F(AudioFilterTest, ComponentId) {
  ASSERT_NE(MustCreate(AudioFilterProduct::All()[3]), nullptr);
  HANDLE filter = OpenFilter(AudioFilterProduct::All()[3]);
  ASSERT_NE(filter, nullptr);
  KSPROPERTY property{{{KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET}}};
  KSCOMPONENTID id{};
  ULONG_PTR returned = 0;
  EXPECT_EQ(process->IoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, &id, sizeof id, &returned),
            STATUS_SUCCESS);
  // 72 is sizeof(KSCOMPONENTID): four GUIDs and two ULONGs.
  EXPECT_EQ(returned, 72u);
  EXPECT_EQ(id.Version, 0x0005000Au);
  EXPECT_EQ(id.Revision, 5125u);
  EXPECT_EQ(id.Product, (GUID{0x17FE4DD0, 0x18C0, 0x4125, {0xA4, 0x4F, 0xAF, 0x04, 0x73, 0xE2, 0xAC, 0x8B}}));
}

// KSPROPERTY_PIN_PROPOSEDATAFORMAT at the rate in force (48000).
TEST_F(AudioFilterTest, ProposeDataFormat) {
  // The expected outcomes assume the 48000 that SetUp established. A 44100 format is refused even
  // though the ranges allow it.
  ASSERT_EQ(Context()->Model()->GetSampleRate(), 48000u);
  for (const AudioFilterDefinition &definition : AudioFilterProduct::All()) ASSERT_NE(MustCreate(definition), nullptr);
  HANDLE out12 = OpenFilter(AudioFilterProduct::All()[0]);
  HANDLE out56 = OpenFilter(AudioFilterProduct::All()[2]);
  // out56 is the S/PDIF render filter, whose pin 1 is the passthrough pin; multi has 6 channels.
  HANDLE multi = OpenFilter(AudioFilterProduct::All()[7]);
  ASSERT_NE(out12, nullptr);
  const GUID pcm = KSDATAFORMAT_SUBTYPE_PCM;
  const GUID ac3 = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL;
  Wave notAudio = MakeWave(pcm, 1, 2, 16, 48000, 0);
  // The major format is replaced by a GUID that is not KSDATAFORMAT_TYPE_AUDIO.
  notAudio.header.MajorFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
  Wave badAverage = MakeWave(pcm, 1, 2, 16, 48000, 0);
  // 2 channels of 16 bits give a block align of 4, so 48000 Hz needs exactly 192000 bytes per
  // second; 192001 is refused.
  badAverage.wave.Format.nAvgBytesPerSec += 1;
  struct Case {
    const char *what;
    HANDLE filter;
    ULONG pin;
    Wave format;
    ULONG size;
    NTSTATUS status;
  } cases[] = {
      {"not audio", out12, 0, notAudio, sizeof(Wave), STATUS_NO_MATCH},
      {"bare header", out12, 0, MakeWave(pcm, 1, 2, 16, 48000, 0), 64, STATUS_SUCCESS},
      {"PCM 2 ch 16 bits 48000", out12, 0, MakeWave(pcm, 1, 2, 16, 48000, 0), sizeof(Wave), STATUS_SUCCESS},
      {"PCM at 44100", out12, 0, MakeWave(pcm, 1, 2, 16, 44100, 0), sizeof(Wave), STATUS_NO_MATCH},
      {"extensible 2 ch 32 bits", out12, 0, MakeWave(pcm, 0xFFFE, 2, 32, 48000, 22), sizeof(Wave), STATUS_SUCCESS},
      {"extensible with the pin's channels", multi, 0, MakeWave(pcm, 0xFFFE, 6, 32, 48000, 22), sizeof(Wave),
       STATUS_SUCCESS},
      {"extensible with other channels", multi, 0, MakeWave(pcm, 0xFFFE, 4, 32, 48000, 22), sizeof(Wave),
       STATUS_NO_MATCH},
      {"24 bits", out12, 0, MakeWave(pcm, 0xFFFE, 2, 24, 48000, 22), sizeof(Wave), STATUS_NO_MATCH},
      {"average bytes not block align x rate", out12, 0, badAverage, sizeof(Wave), STATUS_NO_MATCH},
      {"AC-3 on the passthrough pin", out56, 1, MakeWave(ac3, 0x92, 2, 16, 48000, 0), sizeof(Wave), STATUS_SUCCESS},
      {"AC-3 on pin 0", out56, 0, MakeWave(ac3, 0x92, 2, 16, 48000, 0), sizeof(Wave), STATUS_NO_MATCH},
      {"AC-3 with 6 channels", out56, 1, MakeWave(ac3, 0x92, 6, 16, 48000, 0), sizeof(Wave), STATUS_NO_MATCH},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The bare-header case sends only the 64-byte KSDATAFORMAT with a matching FormatSize, and
    // that alone is accepted.
    if (c.size == 64) c.format.header.FormatSize = 64;
    KSP_PIN property{{{{KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, KSPROPERTY_TYPE_SET}}}, c.pin, {0}};
    EXPECT_EQ(process->IoControl(c.filter, IOCTL_KS_PROPERTY, &property, sizeof property, &c.format, c.size,
                                 nullptr),
              c.status);
  }
}

// A data-intersection request laid out as KS expects: the pin property, a KSMULTIPLE_ITEM header,
// then the caller's single audio range.
struct CallerRange {
  KSP_PIN pin;
  KSMULTIPLE_ITEM items;
  KSDATARANGE_AUDIO range;
};

CallerRange MakeCallerRange(ULONG pinId, const GUID &specifier, ULONG channels, ULONG minBits, ULONG maxBits,
                            ULONG minRate, ULONG maxRate, const GUID &subFormat = KSDATAFORMAT_SUBTYPE_PCM) {
  CallerRange request{};
  request.pin = {{{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}}}, pinId, {0}};
  // Size counts the header and the one range that follows it.
  request.items = {sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO), 1};
  request.range.DataRange = {{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, subFormat, specifier}};
  request.range.MaximumChannels = channels;
  request.range.MinimumBitsPerSample = minBits;
  request.range.MaximumBitsPerSample = maxBits;
  request.range.MinimumSampleFrequency = minRate;
  request.range.MaximumSampleFrequency = maxRate;
  return request;
}

// KSPROPERTY_PIN_DATAINTERSECTION through the pins' intersect handler.
TEST_F(AudioFilterTest, DataIntersection) {
  for (const AudioFilterDefinition &definition : AudioFilterProduct::All()) ASSERT_NE(MustCreate(definition), nullptr);
  HANDLE in12 = OpenFilter(AudioFilterProduct::All()[3]);
  HANDLE out56 = OpenFilter(AudioFilterProduct::All()[2]);
  HANDLE multi = OpenFilter(AudioFilterProduct::All()[7]);
  ASSERT_NE(in12, nullptr);
  const GUID wfx = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  const GUID dsound = KSDATAFORMAT_SPECIFIER_DSOUND;
  struct Case {
    const char *what;
    HANDLE filter;
    CallerRange request;
    ULONG buffer;
    NTSTATUS status;
    ULONG_PTR returned;
    // Expected fields of the returned wave format, checked only on success.
    WORD channels = 0, container = 0, valid = 0, blockAlign = 0;
    ULONG mask = 0, rate = 0;
  } cases[] = {
      {"size query", in12, MakeCallerRange(0, wfx, 2, 16, 32, 8000, 192000), 0, STATUS_BUFFER_OVERFLOW, 104},
      {"size query with DSOUND", in12, MakeCallerRange(0, dsound, 2, 16, 32, 8000, 192000), 0,
       STATUS_BUFFER_OVERFLOW, 112},
      {"buffer too small", in12, MakeCallerRange(0, wfx, 2, 16, 32, 8000, 192000), 100, STATUS_BUFFER_TOO_SMALL, 104},
      {"at most 8 bits", in12, MakeCallerRange(0, wfx, 2, 8, 8, 8000, 192000), 104, STATUS_NO_MATCH, 0},
      {"2 ch at most 24 bits", in12, MakeCallerRange(0, wfx, 2, 8, 24, 8000, 192000), 104, STATUS_SUCCESS, 104, 2,
       32, 24, 8, 3, 48000},
      {"16 bits", in12, MakeCallerRange(0, wfx, 2, 16, 16, 8000, 192000), 104, STATUS_SUCCESS, 104, 2, 16, 16, 4, 3,
       48000},
      {"1 ch gets the pin's channels", multi, MakeCallerRange(0, wfx, 1, 16, 32, 8000, 192000), 104, STATUS_SUCCESS,
       104, 6, 32, 24, 24, 0, 48000},
      {"an AC-3 subformat", out56,
       MakeCallerRange(1, wfx, 2, 16, 16, 8000, 192000, KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL), 104,
       STATUS_INVALID_PARAMETER, 0},
      {"disjoint rates", in12, MakeCallerRange(0, wfx, 2, 16, 32, 8000, 32000), 104, STATUS_NO_MATCH, 0},
      {"idle: clamped into the overlap", in12, MakeCallerRange(0, wfx, 2, 16, 32, 88200, 192000), 104, STATUS_SUCCESS,
       104, 2, 32, 24, 8, 3, 88200},
      {"DSOUND", in12, MakeCallerRange(0, dsound, 2, 16, 32, 8000, 192000), 112, STATUS_SUCCESS, 112, 2, 32, 24, 8, 3,
       48000},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    // 112 bytes fit the larger DSOUND answer.
    alignas(8) UCHAR answer[112] = {};
    ULONG_PTR returned = 0;
    // A zero buffer size with a null buffer asks for the size: the handler reports
    // STATUS_BUFFER_OVERFLOW with 104 bytes (112 for DSOUND). A 100-byte buffer gets
    // STATUS_BUFFER_TOO_SMALL instead.
    EXPECT_EQ(process->IoControl(c.filter, IOCTL_KS_PROPERTY, &c.request, sizeof c.request,
                                 c.buffer != 0 ? answer : nullptr, c.buffer, &returned),
              c.status);
    EXPECT_EQ(returned, c.returned);
    if (c.status != STATUS_SUCCESS) continue;
    const auto &header = *reinterpret_cast<const KSDATAFORMAT *>(answer);
    EXPECT_EQ(header.FormatSize, c.returned);
    EXPECT_EQ(header.Specifier, c.request.range.DataRange.Specifier);
    // In either answer the wave format is the final 40 bytes, the size of WAVEFORMATEXTENSIBLE: it
    // sits at offset 64 for WAVEFORMATEX and at offset 72 for DSOUND.
    const auto &wave = *reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(answer + c.returned - 40);
    EXPECT_EQ(wave.Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(wave.Format.nChannels, c.channels);
    EXPECT_EQ(wave.Format.wBitsPerSample, c.container);
    EXPECT_EQ(wave.Samples.wValidBitsPerSample, c.valid);
    EXPECT_EQ(wave.Format.nBlockAlign, c.blockAlign);
    EXPECT_EQ(wave.dwChannelMask, c.mask);
    EXPECT_EQ(wave.Format.nSamplesPerSec, c.rate);
    // Example: 2 channels in 32-bit containers give a block align of 8, and 48000 × 8 = 384000.
    // The idle case at 88200 gives 705600. When the caller allows up to 24 bits, 24 valid bits go
    // in a 32-bit container. A 1-channel request on the multichannel pin gets its 6 channels, so
    // the block align is 24.
    EXPECT_EQ(wave.Format.nAvgBytesPerSec, c.rate * c.blockAlign);
    EXPECT_EQ(wave.Format.cbSize, 22);
  }
  // The caller's own header for the specifier NONE (no range of the pins
  // has it, so only a direct call reaches the handler with one).
  CallerRange none = MakeCallerRange(0, KSDATAFORMAT_SPECIFIER_NONE, 2, 16, 32, 8000, 192000);
  KSDATAFORMAT echoed{};
  ULONG size = 0;
  // Called directly with no context or IRP, with the caller's range passed as both ranges. Only a
  // header fits: size comes back as 64, and FormatSize echoes the caller's own
  // sizeof(KSDATARANGE_AUDIO).
  EXPECT_EQ(AudioPin::IntersectHandler(nullptr, nullptr, &none.pin, &none.range.DataRange, &none.range.DataRange,
                                       sizeof echoed, &echoed, &size),
            STATUS_SUCCESS);
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(echoed.FormatSize, sizeof(KSDATARANGE_AUDIO));
  // Busy (an external clock): a range without the rate in force gets none.
  ASSERT_TRUE(NT_SUCCESS(Context()->Model()->SelectClockSource(1)));
  ASSERT_TRUE(Context()->IsBusy());
  // Idle, this range was clamped to 88200 above. Busy, the rate cannot move from 48000, which lies
  // outside this range.
  CallerRange high = MakeCallerRange(0, wfx, 2, 16, 32, 88200, 192000);
  alignas(8) UCHAR answer[104];
  EXPECT_EQ(process->IoControl(in12, IOCTL_KS_PROPERTY, &high, sizeof high, answer, sizeof answer, nullptr),
            STATUS_NO_MATCH);
}

}  // namespace
