// COM activation of in-process servers, as a 32-bit program: per-thread
// initialisation, the class registration in the caller's registry view,
// loading the server, and unloading it when it agrees. Also the loader's
// refusal of a module of the other declared bitness.
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>
#include <thread>

#include "ComTestServer.h"

namespace {

// SetUp installs the 32-bit server and its 64-bit build at these paths.
constexpr char16_t kServer[] = u"C:\\Tools\\ComTestServer.dll";
constexpr char16_t kServer64[] = u"C:\\Tools\\ComTestServer64.dll";

// StringFromGUID2 writes the braced GUID in 38 characters plus a null, which fits the 40; the path
// is CLSID\{...}\InprocServer32, relative to HKEY_CLASSES_ROOT.
std::u16string ClassKeyPath() {
  WCHAR text[40] = {};
  StringFromGUID2(kComTestClass, text, 40);
  return u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
}

// Writes the class's InprocServer32 key in the given view (0: this program's).
void Register(const char16_t *module, REGSAM view = 0) {
  HKEY key = nullptr;
  // A failed ASSERT here only returns from this helper, so the calling test runs on.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKeyPath().c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string path(module);
  // The byte count includes the null: kServer's 26 characters take (26 + 1) × 2 = 54 bytes.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                           static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class ComTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    // The installs need the machine, so they are skipped when the base SetUp failed fatally.
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("ComTestServer.dll", kServer);
    InstallProgram("ComTestServer64.dll", kServer64);
  }
};

TEST_F(ComTest, InitialisationIsCountedPerThread) {
  IUnknown *object = nullptr;
  EXPECT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object)),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  // Calls with the same model are counted, the second answering S_FALSE, while another model is
  // refused and not counted; each success needs its own CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  // Initialisation belongs to a thread: this new thread starts uninitialised.
  std::thread([] {
    IUnknown *other = nullptr;
    EXPECT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void **>(&other)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  }).join();
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object)),
            REGDB_E_CLASSNOTREG);  // still initialised once
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object)),
            CO_E_NOTINITIALIZED);
}

TEST_F(ComTest, CreatesFromTheRegistryAndUnloadsWhenTheServerAgrees) {
  Register(kServer);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IUnknown *object = nullptr;
  // The class ID doubles as the interface ID, which the object is expected to answer.
  ASSERT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, kComTestClass,
                             reinterpret_cast<void **>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_NE(GetModuleHandleW(kServer), nullptr);
  IUnknown *second = nullptr;
  EXPECT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void **>(&second)),
            S_OK);
  // A release count of 0 shows each call made its own object.
  EXPECT_EQ(second->Release(), 0u);

  CoFreeUnusedLibraries();  // an object lives: the server stays
  EXPECT_NE(GetModuleHandleW(kServer), nullptr);
  EXPECT_EQ(object->Release(), 0u);
  // With no object left the server agrees and CoFreeUnusedLibraries unloads it.
  CoFreeUnusedLibraries();
  EXPECT_EQ(GetModuleHandleW(kServer), nullptr);

  // The process's last CoUninitialize unloads what is left.
  ASSERT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void **>(&object)),
            S_OK);
  object->Release();
  CoUninitialize();
  EXPECT_EQ(GetModuleHandleW(kServer), nullptr);
}

TEST_F(ComTest, ClassesAreLookedUpInTheCallersView) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IUnknown *object = nullptr;
  // Nothing is registered yet.
  EXPECT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object)),
            REGDB_E_CLASSNOTREG);
  Register(kServer, KEY_WOW64_64KEY);  // a 32-bit program does not see it
  EXPECT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object)),
            REGDB_E_CLASSNOTREG);
  // The 32-bit view is the one this program reads, so the class is found now.
  Register(kServer, KEY_WOW64_32KEY);
  EXPECT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object)),
            S_OK);
  object->Release();
  CoUninitialize();
}

TEST_F(ComTest, AModuleOfTheOtherBitnessDoesNotLoad) {
  SetLastError(0);
  // The loader refuses the 64-bit build with ERROR_BAD_EXE_FORMAT, and CoCreateInstance later
  // hands that error on as an HRESULT.
  EXPECT_EQ(LoadLibraryW(kServer64), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  // The 32-bit build of the same server does load.
  HMODULE own = LoadLibraryW(kServer);
  EXPECT_NE(own, nullptr);
  FreeLibrary(own);

  Register(kServer64);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IUnknown *object = nullptr;
  EXPECT_EQ(CoCreateInstance(kComTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object)),
            HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT));
  CoUninitialize();
}

}  // namespace
