// The device tree and driver installation as a program sees them: a Tavra
// plugged bound to the USB audio class driver, as a composite device
// without function drivers, or to the package's driver; its nodes' ids and
// services through the setup API; the install sequence that selects the
// package INF's driver for a node, and the device-installation library
// (loaded from the system folder) that binds it, after which the device
// runs with the package's driver and publishes its control filter. The
// calls are made from this test process; the cases hold on Windows too,
// with such a device and INF.
#include <windows.h>

#include <cfgmgr32.h>
#include <ksmedia.h>
#include <newdev.h>
#include <setupapi.h>
#include <usbiodef.h>

#include <machine/DeviceTreeMessages.h>
#include <machine/DrivePath.h>
#include <machine/KernelMessages.h>
#include <machine/WaitUntil.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Devices/ControlFilterFixture.h"
#include "Devices/TavraInf.h"

namespace {

constexpr const char16_t *kInfPath = u"C:\\Drivers\\tavra.inf";
constexpr const char16_t *kOtherInfPath = u"C:\\Drivers\\other.inf";

machine::TavraVariant Bound(machine::TavraBinding binding) {
  machine::TavraVariant variant;
  variant.binding = binding;
  return variant;
}

std::vector<std::u16string> Interfaces(const GUID &category) {
  std::vector<std::u16string> paths;
  HDEVINFO list = SetupDiGetClassDevsW(&category, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) return paths;
  SP_DEVICE_INTERFACE_DATA data{sizeof data, {}, 0, 0};
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &category, i, &data); ++i) {
    std::vector<BYTE> buffer(2048);
    auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    detail->cbSize = sizeof *detail;
    if (SetupDiGetDeviceInterfaceDetailW(list, &data, detail, 2048, nullptr, nullptr)) paths.push_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(list);
  return paths;
}

// A property as its bytes, with the size query first; the error when either
// call fails.
DWORD Property(HDEVINFO list, SP_DEVINFO_DATA &device, DWORD property, DWORD &type, std::u16string &value) {
  DWORD size = 0;
  if (SetupDiGetDeviceRegistryPropertyW(list, &device, property, &type, nullptr, 0, &size)) return ERROR_SUCCESS;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return GetLastError();
  std::vector<BYTE> buffer(size);
  if (!SetupDiGetDeviceRegistryPropertyW(list, &device, property, &type, buffer.data(), size, &size))
    return GetLastError();
  value.assign(reinterpret_cast<const char16_t *>(buffer.data()), size / sizeof(char16_t));
  return ERROR_SUCCESS;
}

class DeviceInstallTest : public ControlFilterFixture {
 protected:
  void SetUp() override {
    ControlFilterFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallPackageInf(kInfPath);
    WriteMachineFile(root(), kOtherInfPath, kOtherDevicesInf);
  }

  // The interface's device in a list of its class: the list and the member.
  static HDEVINFO DeviceOf(const GUID &category, const std::u16string &path, SP_DEVINFO_DATA &device) {
    HDEVINFO list = SetupDiGetClassDevsW(&category, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{sizeof data, {}, 0, 0};
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &category, i, &data); ++i) {
      std::vector<BYTE> buffer(2048);
      auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
      detail->cbSize = sizeof *detail;
      device = {sizeof device, {}, 0, 0};
      if (SetupDiGetDeviceInterfaceDetailW(list, &data, detail, 2048, nullptr, &device) && detail->DevicePath == path)
        return list;
    }
    SetupDiDestroyDeviceInfoList(list);
    return INVALID_HANDLE_VALUE;
  }

  static std::u16string Service(const GUID &category, const std::u16string &path) {
    SP_DEVINFO_DATA device;
    HDEVINFO list = DeviceOf(category, path, device);
    DWORD type = 0;
    std::u16string service;
    if (list == INVALID_HANDLE_VALUE) return u"(no device)";
    if (Property(list, device, SPDRP_SERVICE, type, service) != ERROR_SUCCESS || type != REG_SZ) service = u"(none)";
    SetupDiDestroyDeviceInfoList(list);
    return service.empty() ? service : service.substr(0, service.size() - 1);
  }

  // The library loaded by its full path in the system folder, as Windows'
  // own folder name spells it.
  static FARPROC NewDev(const char *name) {
    HMODULE library = LoadLibraryW(u"C:\\Windows\\system32\\newdev.dll");
    return library ? GetProcAddress(library, name) : nullptr;
  }
};

// The class driver's node: its audio interface, ids and service; the
// install sequence with the package INF, which binds the device to the
// package's driver; with an INF for other devices, no compatible driver.
TEST_F(DeviceInstallTest, ClassDriverNodeIsReboundToThePackageDriverThroughTheInstallSequence) {
  ASSERT_TRUE(machine().PlugTavra(1, Bound(machine::TavraBinding::ClassDriver)).Succeeded());
  EXPECT_TRUE(ControlFilters().empty());
  std::vector<std::u16string> audio = Interfaces(KSCATEGORY_AUDIO);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_NE(audio[0].find(u"usb#vid_8c3f&pid_c3d7&mi_01#"), std::u16string::npos) << audio[0].size();
  EXPECT_EQ(audio[0].substr(audio[0].size() - 7), u"\\global");

  SP_DEVINFO_DATA found;
  HDEVINFO interfaces = DeviceOf(KSCATEGORY_AUDIO, audio[0], found);
  ASSERT_NE(interfaces, INVALID_HANDLE_VALUE);
  DWORD type = 0, size = 0;
  std::u16string value;
  ASSERT_EQ(Property(interfaces, found, SPDRP_SERVICE, type, value), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value, std::u16string(u"usbaudio\0", 9));
  ASSERT_EQ(Property(interfaces, found, SPDRP_HARDWAREID, type, value), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(value, std::u16string(u"USB\\VID_8C3F&PID_C3D7&REV_1234&MI_01\0USB\\VID_8C3F&PID_C3D7&MI_01\0\0", 66));
  // A short buffer answers the size; another property is not one a node has.
  BYTE small[4];
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(interfaces, &found, SPDRP_SERVICE, &type, small, 4, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 18u);
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(interfaces, &found, 0x7F, &type, small, 4, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_REG_PROPERTY));

  // The instance id by the two-call pattern.
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(interfaces, &found, nullptr, 0, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::u16string instance(size, u'\0');
  ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(interfaces, &found, instance.data(), size, nullptr));
  instance.resize(size - 1);
  EXPECT_EQ(instance.rfind(u"USB\\VID_8C3F&PID_C3D7&MI_01\\", 0), 0u);

  struct Case {
    const char16_t *inf;
    DWORD installerError;
  } cases[] = {{kOtherInfPath, ERROR_NO_COMPAT_DRIVERS}, {kInfPath, ERROR_SUCCESS}};
  for (const Case &c : cases) {
    HDEVINFO list = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    ASSERT_NE(list, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA device = found;
    ASSERT_TRUE(SetupDiOpenDeviceInfoW(list, instance.c_str(), nullptr, 0, &device));
    ASSERT_TRUE(SetupDiSetSelectedDevice(list, &device));
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = 32;
    EXPECT_FALSE(SetupDiGetDeviceInstallParamsW(list, &device, &params));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    params.cbSize = sizeof params;
    ASSERT_TRUE(SetupDiGetDeviceInstallParamsW(list, &device, &params));
    std::char_traits<char16_t>::copy(params.DriverPath, c.inf, std::char_traits<char16_t>::length(c.inf) + 1);
    params.Flags |= DI_ENUMSINGLEINF | DI_NOFILECOPY;
    ASSERT_TRUE(SetupDiSetDeviceInstallParamsW(list, &device, &params));
    ASSERT_TRUE(SetupDiBuildDriverInfoList(list, &device, SPDIT_COMPATDRIVER));
    SP_DRVINFO_DATA_V2_W driver{};
    driver.cbSize = sizeof driver;
    EXPECT_FALSE(SetupDiGetSelectedDriverW(list, &device, &driver));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DRIVER_SELECTED));
    EXPECT_EQ(SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV, list, &device), c.installerError == ERROR_SUCCESS);
    if (c.installerError != ERROR_SUCCESS) {
      EXPECT_EQ(GetLastError(), c.installerError);
      EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
      continue;
    }
    ASSERT_TRUE(SetupDiGetSelectedDriverW(list, &device, &driver));
    EXPECT_EQ(std::u16string(driver.Description), u"Zarn Tavra");
    EXPECT_EQ(std::u16string(driver.MfgName), u"Zarn");
    EXPECT_EQ(driver.DriverType, static_cast<DWORD>(SPDIT_COMPATDRIVER));

    auto install = reinterpret_cast<decltype(&DiInstallDevice)>(NewDev("DiInstallDevice"));
    ASSERT_NE(install, nullptr);
    BOOL reboot = TRUE;
    ASSERT_TRUE(install(nullptr, list, &device, &driver, 0, &reboot)) << GetLastError();
    EXPECT_FALSE(reboot);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
  }

  // The package's driver runs the whole device: the audio function's node
  // and its interface are gone, the control filter is there.
  ASSERT_TRUE(machine::WaitUntil([&] { return !ControlFilters().empty(); }));
  const std::vector<std::u16string> audioNow = Interfaces(KSCATEGORY_AUDIO);
  EXPECT_EQ(std::count(audioNow.begin(), audioNow.end(), audio[0]), 0);
  EXPECT_EQ(Service(KSCATEGORY_TOPOLOGY, ControlFilters().front()), u"TavraStream");
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(interfaces, &found, SPDRP_SERVICE, &type, nullptr, 0, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(interfaces));
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// The composite device: a parent bound to the composite driver with the
// USB device interface, children without a driver; an update by an
// interface's hardware id binds the device to the package's driver, and
// with nothing present there is no such node.
TEST_F(DeviceInstallTest, CompositeInterfaceIsBoundByItsHardwareId) {
  auto update = reinterpret_cast<decltype(&UpdateDriverForPlugAndPlayDevicesW)>(
      NewDev("UpdateDriverForPlugAndPlayDevicesW"));
  ASSERT_NE(update, nullptr);
  BOOL reboot = TRUE;
  EXPECT_FALSE(update(nullptr, u"USB\\VID_8C3F&PID_C3D7&MI_00", kInfPath, INSTALLFLAG_FORCE, &reboot));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));

  ASSERT_TRUE(machine().PlugTavra(1, Bound(machine::TavraBinding::Composite)).Succeeded());
  std::vector<std::u16string> usb = Interfaces(GUID_DEVINTERFACE_USB_DEVICE);
  ASSERT_EQ(usb.size(), 1u);
  EXPECT_EQ(usb[0].rfind(u"\\\\?\\usb#vid_8c3f&pid_c3d7#", 0), 0u);
  EXPECT_EQ(Service(GUID_DEVINTERFACE_USB_DEVICE, usb[0]), u"usbccgp");
  EXPECT_TRUE(Interfaces(KSCATEGORY_AUDIO).empty());

  // An interface child has hardware ids but no service.
  HDEVINFO list = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  SP_DEVINFO_DATA child{sizeof child, {}, 0, 0};
  ASSERT_TRUE(SetupDiOpenDeviceInfoW(list, u"usb\\vid_8c3f&pid_c3d7&mi_00\\6&2b5a3c20&0&0000", nullptr, 0, &child));
  DWORD type = 0, size = 0;
  std::u16string value;
  EXPECT_EQ(Property(list, child, SPDRP_SERVICE, type, value), static_cast<DWORD>(ERROR_INVALID_DATA));
  ASSERT_EQ(Property(list, child, SPDRP_HARDWAREID, type, value), ERROR_SUCCESS);
  EXPECT_EQ(value.substr(0, value.find(u'\0')), u"USB\\VID_8C3F&PID_C3D7&REV_1234&MI_00");
  EXPECT_FALSE(SetupDiOpenDeviceInfoW(list, u"USB\\VID_8C3F&PID_C3D7&MI_02\\6&2b5a3c20&0&0000", nullptr, 0, &child));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));

  EXPECT_FALSE(update(nullptr, u"USB\\VID_8C3F&PID_C3D7&MI_00", kOtherInfPath, INSTALLFLAG_FORCE, &reboot));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_COMPAT_DRIVERS));
  ASSERT_TRUE(update(nullptr, u"usb\\vid_8c3f&pid_c3d7&mi_00", kInfPath, INSTALLFLAG_FORCE, &reboot))
      << GetLastError();
  EXPECT_FALSE(reboot);
  ASSERT_TRUE(machine::WaitUntil([&] { return !ControlFilters().empty(); }));
  EXPECT_TRUE(Interfaces(GUID_DEVINTERFACE_USB_DEVICE).empty());
  EXPECT_EQ(Service(KSCATEGORY_TOPOLOGY, ControlFilters().front()), u"TavraStream");
  // The child went with the composite binding.
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(list, &child, SPDRP_HARDWAREID, &type, nullptr, 0, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// A Tavra plugged with the package's driver is one node with the package's
// service; the configuration manager's root answers and re-enumerates.
TEST_F(DeviceInstallTest, PackageBoundDeviceAndTheConfigurationManagerRoot) {
  const std::u16string filter = PlugAndFind(1);
  ASSERT_FALSE(filter.empty());
  EXPECT_EQ(Service(KSCATEGORY_TOPOLOGY, filter), u"TavraStream");
  SP_DEVINFO_DATA device;
  HDEVINFO list = DeviceOf(KSCATEGORY_TOPOLOGY, filter, device);
  ASSERT_NE(list, INVALID_HANDLE_VALUE);
  DWORD type = 0;
  std::u16string value;
  ASSERT_EQ(Property(list, device, SPDRP_HARDWAREID, type, value), ERROR_SUCCESS);
  EXPECT_EQ(value, std::u16string(u"USB\\VID_8C3F&PID_C3D7&REV_1234\0USB\\VID_8C3F&PID_C3D7\0\0", 54));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));

  DEVINST root = 0;
  EXPECT_EQ(CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_PHANTOM), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(CM_Reenumerate_DevNode(root, CM_REENUMERATE_SYNCHRONOUS), static_cast<CONFIGRET>(CR_SUCCESS));
  WCHAR rootId[32] = {};
  EXPECT_EQ(CM_Get_Device_IDW(root, rootId, 32, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(std::u16string(rootId), u"HTREE\\ROOT\\0");
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// The configuration manager finds a present node by its instance id in any
// letter case and gives the id back as the tree spells it; a node that is
// not present is not found.
TEST_F(DeviceInstallTest, ConfigurationManagerLocatesPresentNodesByInstanceId) {
  const std::u16string filter = PlugAndFind(1);
  ASSERT_FALSE(filter.empty());
  SP_DEVINFO_DATA device;
  HDEVINFO list = DeviceOf(KSCATEGORY_TOPOLOGY, filter, device);
  ASSERT_NE(list, INVALID_HANDLE_VALUE);
  WCHAR instance[256] = {};
  ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(list, &device, instance, 256, nullptr));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
  const std::u16string id = instance;
  std::u16string lower = id;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; });

  DEVINST node = 0, again = 0;
  ASSERT_EQ(CM_Locate_DevNodeW(&node, lower.data(), CM_LOCATE_DEVNODE_NORMAL), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_NE(node, 0u);
  ASSERT_EQ(CM_Locate_DevNodeW(&again, lower.data(), CM_LOCATE_DEVNODE_PHANTOM), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(again, node);
  EXPECT_EQ(CM_Reenumerate_DevNode(node, CM_REENUMERATE_SYNCHRONOUS), static_cast<CONFIGRET>(CR_SUCCESS));

  // The id with its null, exactly without it, and cut short.
  struct Case {
    ULONG length;
    CONFIGRET result;
    size_t copied;
    bool terminated;
  } cases[] = {{ULONG(id.size() + 1), CR_SUCCESS, id.size(), true},
               {ULONG(id.size()), CR_SUCCESS, id.size(), false},
               {ULONG(id.size() - 1), CR_BUFFER_SMALL, id.size() - 1, false}};
  for (const Case &c : cases) {
    std::u16string buffer(id.size() + 2, u'#');
    EXPECT_EQ(CM_Get_Device_IDW(node, buffer.data(), c.length, 0), c.result) << c.length;
    EXPECT_EQ(buffer.substr(0, c.copied), id.substr(0, c.copied)) << c.length;
    EXPECT_EQ(buffer[c.copied], c.terminated ? u'\0' : u'#') << c.length;
  }
  EXPECT_EQ(CM_Get_Device_IDW(node, instance, 256, 1), static_cast<CONFIGRET>(CR_INVALID_FLAG));

  WCHAR unknown[] = u"USB\\VID_0000&PID_0000\\1";
  DEVINST none = 7;
  EXPECT_EQ(CM_Locate_DevNodeW(&none, unknown, CM_LOCATE_DEVNODE_NORMAL), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(CM_Locate_DevNodeW(&none, unknown, 0x100), static_cast<CONFIGRET>(CR_INVALID_FLAG));

  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_EQ(CM_Locate_DevNodeW(&again, lower.data(), CM_LOCATE_DEVNODE_NORMAL),
            static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  EXPECT_TRUE(KernelIdleAndClean());
}

}  // namespace
