// The ASIO driver modules as a host of TAVRA_TEST_BITNESS loads them: the
// COM plumbing called directly and through CoCreateInstance, the object
// without hardware, its driver name and client-library path from the
// registry, the unloading, and the refusal of the other bitness's build.
#include <windows.h>

#include <AsioInterface.h>
#include <machine/MachineTest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Layout/ApplyPackageRegistration.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"

namespace {

using namespace VN::RegistryLayout;

constexpr bool kIs64 = TAVRA_TEST_BITNESS == 64;
const std::u16string kFolder = u"C:\\Program Files\\Tavra";
const std::u16string kLowlat32 = kFolder + u"\\Lowlat.dll";
const std::u16string kLowlat64 = kFolder + u"\\x64\\Lowlat.dll";
const std::u16string kHostlat = kFolder + u"\\Hostlat.dll";
const std::u16string kParmlink32 = kFolder + u"\\Parmlink.dll";
const std::u16string kParmlink64 = kFolder + u"\\x64\\Parmlink.dll";
const std::u16string kOwnLowlat = kIs64 ? kLowlat64 : kLowlat32;
const std::u16string kOwnParmlink = kIs64 ? kParmlink64 : kParmlink32;
constexpr char kNoHardware[] = "No hardware found or already in use!";

// One driver module loaded by hand, with its four exports.
struct DriverModule {
  HMODULE module;
  LPFNGETCLASSOBJECT getClassObject;
  LPFNCANUNLOADNOW canUnloadNow;
  LPFNCANUNLOADNOW registerServer;
  LPFNCANUNLOADNOW unregisterServer;

  explicit DriverModule(const std::u16string &path)
      : module(LoadLibraryW(path.c_str())),
        getClassObject(reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"))),
        canUnloadNow(reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"))),
        registerServer(reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllRegisterServer"))),
        unregisterServer(reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllUnregisterServer"))) {}
  ~DriverModule() { FreeLibrary(module); }
  bool Complete() const { return module && getClassObject && canUnloadNow && registerServer && unregisterServer; }
};

// An outer unknown that is never called: CreateInstance must refuse first.
struct RefusedOuter : IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

class AsioDriverTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("Lowlat.dll", kLowlat32);
    InstallProgram("x64/Lowlat.dll", kLowlat64);
    InstallProgram("Hostlat.dll", kHostlat);
    InstallProgram("Parmlink.dll", kParmlink32);
    InstallProgram("x64/Parmlink.dll", kParmlink64);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    MachineTest::TearDown();
  }

  static void Register() {
    std::string failure;
    ASSERT_TRUE(Setupor::ApplyPackageRegistration(kFolder, failure)) << failure;
  }
  // The driver key in the 32-bit view, where the installer writes it.
  static VN::RCPtr<VN::LRegistryKey> DriverKey() {
    return VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriverKeyPath), kIs64);
  }
  static IASIO *Create(const GUID &classId, HRESULT expected = S_OK) {
    IASIO *driver = nullptr;
    EXPECT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, classId, reinterpret_cast<void **>(&driver)),
              expected);
    return driver;
  }
  static bool Loaded(const std::u16string &path) { return GetModuleHandleW(path.c_str()) != nullptr; }
  // The threads this process started through the machine.
  long Threads() {
    auto objects = machine().Objects();
    return std::count_if(objects.begin(), objects.end(),
                         [](const machine::ObjectInfo &o) { return o.type == machine::ObjectType::Thread; });
  }
};

TEST_F(AsioDriverTest, ComPlumbing) {
  struct Build {
    std::u16string module;
    GUID classId;
  };
  std::vector<Build> builds = {{kOwnLowlat, kPackageGuid}};
  if (!kIs64) builds.push_back({kHostlat, kHostlatClassId});
  for (const Build &build : builds) {
    SCOPED_TRACE(VN::StringW(build.module.c_str()).ToNarrow().GetChars());
    DriverModule driver(build.module);
    ASSERT_TRUE(driver.Complete());
    const GUID &otherClass = build.classId == kPackageGuid ? kHostlatClassId : kPackageGuid;
    void *out = nullptr;
    EXPECT_EQ(driver.getClassObject(otherClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    // The interface is checked before the class id.
    EXPECT_EQ(driver.getClassObject(otherClass, build.classId, &out), E_NOINTERFACE);
    EXPECT_EQ(driver.getClassObject(build.classId, build.classId, &out), E_NOINTERFACE);

    IClassFactory *factory = nullptr;
    ASSERT_EQ(driver.getClassObject(build.classId, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
    EXPECT_EQ(factory->AddRef(), 2u);  // it held one reference
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->CreateInstance(nullptr, build.classId, nullptr), E_POINTER);
    RefusedOuter outer;
    EXPECT_EQ(factory->CreateInstance(&outer, build.classId, &out), E_NOINTERFACE);
    EXPECT_EQ(driver.canUnloadNow(), S_OK);

    IASIO *asio = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, build.classId, reinterpret_cast<void **>(&asio)), S_OK);
    void *same = nullptr;
    EXPECT_EQ(asio->QueryInterface(build.classId, &same), S_OK);
    EXPECT_EQ(same, asio);
    IUnknown *unknown = nullptr;
    EXPECT_EQ(asio->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unknown)), S_OK);
    EXPECT_EQ(asio->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(asio->QueryInterface(otherClass, &out), E_NOINTERFACE);
    EXPECT_EQ(driver.canUnloadNow(), S_FALSE);
    unknown->Release();
    asio->Release();
    EXPECT_EQ(asio->Release(), 0u);
    EXPECT_EQ(driver.canUnloadNow(), S_OK);

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(driver.canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(driver.canUnloadNow(), S_OK);
    EXPECT_EQ(factory->Release(), 0u);

    // The installer writes the registration; the module writes nothing.
    EXPECT_EQ(driver.registerServer(), S_OK);
    EXPECT_EQ(driver.unregisterServer(), S_OK);
    EXPECT_EQ(VN::LRegistryKey::New(VN::RegistryRoot::ClassesRoot, VN::StringW(u"CLSID"), false)->OpenForRead(), E_FAIL);
  }
}

TEST_F(AsioDriverTest, CoCreateInstanceFindsTheBuildOfTheHostsView) {
  Register();
  IASIO *lowlat = Create(kPackageGuid);
  ASSERT_NE(lowlat, nullptr);
  EXPECT_TRUE(Loaded(kOwnLowlat));
  EXPECT_FALSE(Loaded(kIs64 ? kLowlat32 : kLowlat64));
  IASIO *hostlat = Create(kHostlatClassId, kIs64 ? REGDB_E_CLASSNOTREG : S_OK);
  EXPECT_EQ(hostlat != nullptr, !kIs64);
  if (hostlat) hostlat->Release();
  lowlat->Release();
}

TEST_F(AsioDriverTest, WithoutHardwareInitRefusesAndSaysWhy) {
  Register();
  IASIO *driver = Create(kPackageGuid);
  ASSERT_NE(driver, nullptr);
  char text[128];
  std::memset(text, 'x', sizeof(text));
  driver->getErrorMessage(text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(driver->init(nullptr), ASIOFalse);
  driver->getErrorMessage(text);
  EXPECT_STREQ(text, kNoHardware);
  driver->getErrorMessage(nullptr);  // ignored
  LONG inputs = -1, outputs = -1;
  EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 0);
  EXPECT_EQ(outputs, 0);
  ASIOSampleRate rate = 0;
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_HWMalfunction);
  EXPECT_EQ(driver->canSampleRate(48000), ASE_NoClock);
  EXPECT_EQ(driver->setSampleRate(48000), ASE_NoClock);
  EXPECT_EQ(driver->start(), ASE_HWMalfunction);
  EXPECT_EQ(driver->future(kAsioCanTimeInfo, nullptr), ASE_SUCCESS);
  EXPECT_EQ(driver->getDriverVersion(), 0);
  driver->Release();
}

// The name is cached for the module's lifetime: each case loads the module
// afresh.
TEST_F(AsioDriverTest, DriverNameFromTheRegistry) {
  Register();
  auto name = [&] {
    IASIO *driver = Create(kPackageGuid);
    char text[32];
    std::memset(text, 'x', sizeof(text));
    if (driver) driver->getDriverName(text);
    if (driver) driver->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded(kOwnLowlat));
    return std::string(text, strnlen(text, sizeof(text)));
  };
  auto write = [&](const std::string &value) {
    VN::VariantEx text;
    text.SetFromWide(std::u16string(value.begin(), value.end()).c_str());
    ASSERT_GE(DriverKey()->SetValue(VN::StringW(kDriverNameValue), text), 0);
  };

  ASSERT_GE(DriverKey()->DeleteValue(VN::StringW(kDriverNameValue)), 0);
  {
    // A missing value caches nothing: a later call of the same object sees it.
    IASIO *driver = Create(kPackageGuid);
    ASSERT_NE(driver, nullptr);
    char text[32] = "unchanged";
    driver->getDriverName(text);
    EXPECT_STREQ(text, "");
    write("Tavra");
    driver->getDriverName(text);
    EXPECT_STREQ(text, "Tavra ASIO");
    driver->Release();
    CoFreeUnusedLibraries();
  }
  const std::string letters26 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {letters26, letters26 + " ASIO"},                            // 31 characters
      {letters26 + "abcd", (letters26 + "abcd ASIO").substr(0, 31)},  // cut to 31
      {std::string(258, 'n'), std::string(31, 'n')},
      {std::string(259, 'n'), ""},  // with its terminator it fills the 260-byte buffer
  };
  for (const Case &c : cases) {
    write(c.value);
    EXPECT_EQ(name(), c.expected) << c.value.size();
  }
}

// Each build reads SoftwarePath and ParmlinkLib in its own view; a read that
// fails caches nothing, so an object made after the installer wrote the key
// loads the library. The last release and CoFreeUnusedLibraries unload the
// module and the library, and no thread of theirs remains.
TEST_F(AsioDriverTest, ClientLibraryFromTheRegisteredPath) {
  Register();
  HKEY classes = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverKeyPath, 0, KEY_SET_VALUE, &classes), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(classes, kParmlinkLibValue), ERROR_SUCCESS);
  RegCloseKey(classes);

  IASIO *first = Create(kPackageGuid);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(Loaded(kOwnParmlink));
  Register();
  IASIO *second = Create(kPackageGuid);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(Loaded(kOwnParmlink));
  EXPECT_FALSE(Loaded(kIs64 ? kParmlink32 : kParmlink64));
  first->Release();
  second->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(kOwnLowlat));
  EXPECT_FALSE(Loaded(kOwnParmlink));
  EXPECT_TRUE(machine::WaitUntil([&] { return Threads() == 0; }));
}

TEST_F(AsioDriverTest, TheOtherBitnesssBuildsDoNotLoad) {
  for (const std::u16string &path : {kIs64 ? kLowlat32 : kLowlat64, kIs64 ? kParmlink32 : kParmlink64}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  }
}

// Hosts may create, query and release objects and lock the server from
// several threads at once (COM's "Both"); the counts and the module's text
// caches stay whole.
TEST_F(AsioDriverTest, ObjectsFromSeveralThreads) {
  Register();
  DriverModule driver(kOwnLowlat);
  ASSERT_TRUE(driver.Complete());
  std::vector<std::thread> hosts;
  for (int t = 0; t < 4; ++t)
    hosts.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        IClassFactory *factory = nullptr;
        ASSERT_EQ(driver.getClassObject(kPackageGuid, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
        factory->LockServer(TRUE);
        IASIO *asio = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, kPackageGuid, reinterpret_cast<void **>(&asio)), S_OK);
        factory->AddRef();
        factory->Release();
        char name[32];
        asio->getDriverName(name);
        EXPECT_STREQ(name, "Tavra ASIO");
        asio->AddRef();
        asio->Release();
        asio->Release();
        factory->LockServer(FALSE);
        factory->Release();
      }
    });
  for (std::thread &host : hosts) host.join();
  EXPECT_EQ(driver.canUnloadNow(), S_OK);
}

}  // namespace
