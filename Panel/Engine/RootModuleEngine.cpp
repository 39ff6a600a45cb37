/*
 * Keeps one parameter tree per process in a function-local static, so every engine instance shares
 * it, while each engine keeps its own first-id offset, handler and centre. Initialize builds the
 * handler, subscribes to change requests and then connects, so the tree's callback reaches a
 * subscribed engine. Ids are shifted by m_firstId on the way in and back on the way out. Values
 * from the tree go through OnRootParamValue and PostParamStateChange into the centre's queue.
 * Change requests come back through ReceiveNotification, the handler and OnParamChangeRequest into
 * SetParamValue.
 */
#include "RootModuleEngine.h"

#include <cstring>
#include <new>

#include "Notification/NotificationCenterManager.h"
#include "ObjectBase/Exception.h"
#include "SystemServices/RegistryLayout.h"

namespace {

// The process's one tree: set by ConnectDevice, emptied by DisconnectDevice.
VN::RCPtr<LRootModule> &ProcessRoot() {
  // Built on first use; a second engine finds it set and its ConnectDevice returns E_FAIL.
  static VN::RCPtr<LRootModule> root;
  return root;
}

}  // namespace

LRootModuleEngine::LRootModuleEngine() : m_center(VN::LNotificationCenterManager::GetApplicationCenter()) {}

LRootModuleEngine::~LRootModuleEngine() {
  // The tree is released before the handler is dropped and the subscriptions are removed.
  DisconnectDevice();
  m_handler = nullptr;
  UnregisterFromAll();
}

int LRootModuleEngine::Initialize(int firstId) {
  // With nothrow, a failed allocation yields null instead of throwing, which the next line turns
  // into E_FAIL.
  m_handler = new (std::nothrow) VN::LNotificationHandler<LRootModuleEngine>(this);
  if (!m_handler) return E_FAIL;
  const HRESULT subscribed =
      m_handler->Register(&LRootModuleEngine::OnParamChangeRequest, m_center, kParamChangeRequestNotification);
  if (FAILED(subscribed)) VN::ThrowFailedResult(subscribed, "LRootModuleEngine::Initialize", "Engine\\RootModuleEngine", 38);
  ConnectDevice(&LRootModuleEngine::OnRootParamValue, this, firstId);
  // Set last, because ReceiveNotification drops everything until this flag is true.
  m_initialized = true;
  return 0;
}

VN::StringW LRootModuleEngine::ReadClientLibraryPath() {
  using namespace VN::RegistryLayout;
  // A 32-bit program's own view is the 32-bit one: no alternate view.
  VN::RCPtr<VN::LRegistryKey> drivers = VN::LRegistryKey::New(kDriversRoot, kDriversPath, false);
  // A missing drivers key or package subkey leads to the empty path below.
  VN::RCPtr<VN::LRegistryKey> package = drivers ? drivers->OpenSubKey(kPackageGuidText) : nullptr;
  VN::VariantEx folder, library;
  if (!package || package->QueryValue(kSoftwarePathValue, folder) != 0 ||
      package->QueryValue(kParmlinkLibValue, library) != 0)
    return VN::StringW();
  // For example, "C:\Scripted" and "Parmlink.dll" give "C:\Scripted\Parmlink.dll".
  return VN::StringW(folder.GetString()) + VN::StringW(u"\\") + VN::StringW(library.GetString());
}

int LRootModuleEngine::ConnectDevice(LRootModule::NotificationCallback callback, void *context, int firstId) {
  VN::RCPtr<LRootModule> &root = ProcessRoot();
  if (root) return E_FAIL;
  // Stored before the tree exists, so OnRootParamValue's subtraction already uses it.
  m_firstId = firstId;
  const VN::StringW path = ReadClientLibraryPath();
  root = LRootModule::Create(false, path.GetChars());
  root->SetFirstParamID(nullptr, firstId, 0);
  // Installed before any connection exists, so no value arrives unheard.
  root->SetNotificationCallback(callback, context);

  ZADI_Parmlink &link = root->GetParmlink();
  VN::Variant devices;
  size_t size = 0;
  // Only the first listed device is tried. A failed search, or a buffer shorter than one id,
  // leaves the root unconnected.
  const void *bytes = link.FindDevices(devices) >= 0 ? devices.GetData(&size) : nullptr;
  if (bytes && size >= sizeof(ZADI_DeviceID)) {
    ZADI_DeviceID first;
    // The id is copied out rather than cast in place, so the buffer's alignment does not matter.
    std::memcpy(&first, bytes, sizeof(first));
    root->ConnectDevice(first);
  }
  if (!link.IsDeviceConnected()) {
    root->SetOffline();
    return 0;
  }
  root->LoadParamValues();
  return 0;
}

int LRootModuleEngine::DisconnectDevice() {
  VN::RCPtr<LRootModule> &root = ProcessRoot();
  if (!root) return 0;
  if (!root->IsOffline()) root->GetParmlink().DisconnectDevice();
  // Releasing the root unloads the client library.
  VN::RCPtr<LRootModule> released = root;
  root = nullptr;
  released = nullptr;
  return 0;
}

int LRootModuleEngine::GetParamValue(int id, VN::Variant &out) {
  const VN::RCPtr<LRootModule> &root = ProcessRoot();
  // With m_firstId 10, id 3 reads root id 13. Without a tree, out is an empty Variant and the
  // result is still 0.
  out = root ? root->GetParamValue(id + m_firstId) : VN::Variant();
  return 0;
}

int LRootModuleEngine::SetParamValue(int id, const VN::Variant &value) {
  const VN::RCPtr<LRootModule> &root = ProcessRoot();
  return root ? root->SetParamValue(id + m_firstId, value) : E_FAIL;
}

int LRootModuleEngine::RequestParamValues(int firstId, int count) {
  const VN::RCPtr<LRootModule> &root = ProcessRoot();
  return root ? root->RequestParamValues(firstId + m_firstId, count) : E_FAIL;
}

void LRootModuleEngine::OnRootParamValue(void *engine, int id, const VN::Variant &value) {
  auto *self = static_cast<LRootModuleEngine *>(engine);
  // Reverses the shift, so root id 13 is posted as 3 when m_firstId is 10.
  self->PostParamStateChange(id - self->m_firstId, value);
}

int LRootModuleEngine::PostParamStateChange(int id, const VN::Variant &value) {
  VN::RCPtr<VN::LRefCountedObject> pair(new ParamValuePair(static_cast<unsigned>(id), value));
  VN::RCPtr<VN::LNotification> notification = VN::LNotification::Create(kParamStateChangeNotification, pair);
  return m_center->Enqueue(notification);
}

HRESULT LRootModuleEngine::OnParamChangeRequest(const VN::RCPtr<VN::LNotificationDistributor> &,
                                                const VN::RCPtr<VN::LNotification> &notification) {
  // A request without a parameter, or with another payload type, gives null and is ignored.
  auto *pair = dynamic_cast<ParamValuePair *>(notification->GetParameter().Get());
  if (pair) SetParamValue(static_cast<int>(pair->first), pair->second);
  return 1;
}

HRESULT LRootModuleEngine::ReceiveNotification(const VN::RCPtr<VN::LNotificationDistributor> &sender,
                                               const VN::RCPtr<VN::LNotification> &notification) {
  if (!m_handler || !m_initialized) return 0;
  return m_handler->Dispatch(sender, notification);
}

HRESULT LRootModuleEngine::UnregisterNotification(const VN::RCPtr<VN::LNotificationDistributor> &distributor,
                                                  const WCHAR *id) {
  // The handler's own registration is removed before the base class's.
  if (m_handler) m_handler->Unregister(distributor, id);
  return LNotificationClient::UnregisterNotification(distributor, id);
}
