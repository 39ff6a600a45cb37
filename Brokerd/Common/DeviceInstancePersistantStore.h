// The broker's tie to its device instance's registry key: the cache of
// parameter values and their persistence, the watch of the instance's
// Attached subkey, the driver access that follows it, and the device-ready
// and device-gone notifications for the root module. To the root it is the
// IDriver: requests go to the current driver access, or answer 1 while none
// is open.
//
// Locks: the store's lock serialises start, attach and detach (and is held
// while they call the root: store before root). The attached flag, the
// receiver, the driver pointer and the value cache sit under a second,
// inner lock that is never held while anything else is called, so the root's
// attach synchronisation and its reads and writes never wait for an attach
// or detach in progress.
#pragma once

#include <cstdint>

#include "ControlFilter.h"
#include "Driver.h"
#include "IDriver.h"
#include "ObjectBase/Mutex.h"
#include "SystemServices/EventGatedThreader.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/ThreadWorker.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/VariantEx.h"

class LDeviceInstancePersistantStore : public IDriver, public VN::LThreadWorker {
 public:
  // Throws when the instance key cannot be opened or created.
  static VN::RCPtr<LDeviceInstancePersistantStore> Create(const VN::StringW &deviceIdText);
  static VN::RCPtr<LDeviceInstancePersistantStore> Create(const VN::StringW &deviceIdText,
                                                          const VN::RCPtr<IControlFilterOpener> &opener);
  ~LDeviceInstancePersistantStore() override;

  void SetNotificationReceiver(IDriverNotificationReceiver *receiver) override;
  int GetValue(int id, const void *in, int inSize, void *out, int outSize) override;
  int SetValue(int id, const void *in, int inSize, const void *value, int valueSize) override;

  // True when nothing usable was stored (the caller writes defaults).
  bool CheckVersionAndLoad();
  void LoadParamValues();
  // 1 when the cache already holds an equal value, else 0.
  int StoreParamValue(uint32_t index, const VN::Variant &value, bool persist);
  // False when the cache has no entry at the index (out then empty).
  bool GetCachedValue(uint32_t index, VN::VariantEx &out) const;
  void SetPersist(bool persist);
  void AttachReceiver(IDriverNotificationReceiver *receiver);
  // Forgets the receiver when it is this one; no attach or detach in
  // progress calls it afterwards.
  void DetachReceiver(IDriverNotificationReceiver *receiver);
  bool IsAttached() const;
  // The Attached value reads false now: the device this attach was for has
  // been reported gone, and the detach that follows waits for the store's
  // lock. For the device-ready sequence, which runs under that lock.
  bool IsAttachWithdrawn();
  // Hands the receiver the attach-synchronisation record for the token;
  // 0 when attached, 1 when not.
  int AttachSynchronize(int64_t token);

  // The registry watch: follows the Attached value.
  int Run(const VN::RCPtr<VN::LRefCountedObject> &parameters) override;
  HRESULT ReleaseInternalReferences() override;

 private:
  LDeviceInstancePersistantStore(const VN::StringW &deviceIdText, const VN::RCPtr<IControlFilterOpener> &opener);

  VN::RCPtr<LDriver> CurrentDriver() const;
  IDriverNotificationReceiver *Receiver() const;
  bool ReadBool(const VN::RCPtr<VN::LRegistryKey> &key, const VN::StringW &name);
  bool ReadAttachedValue();
  void ArmWatch();
  void Start();
  void SetAttached(bool attached);
  void ReadLastPath();
  void WriteParamValue(uint32_t index, const VN::Variant &value);

  VN::RCPtr<IControlFilterOpener> m_opener;
  VN::StringW m_deviceText;
  VN::StringW m_path;
  VN::RCPtr<VN::LRegistryKey> m_instanceKey;
  VN::RCPtr<VN::LRegistryKey> m_attachedKey;
  // The instance key kept open for the parameter values, so that storing
  // one costs one registry request rather than an open, a write and a close.
  VN::RCPtr<VN::LRegistryKey> m_valuesKey;
  VN::Mutex m_valuesKeyLock;
  VN::RCPtr<VN::LEvent> m_changeEvent;
  VN::RCPtr<VN::LEventGatedThreader> m_watch;
  VN::Mutex m_lock;

  mutable VN::Mutex m_stateLock;
  VN::Array<VN::VariantEx> m_cache;
  VN::RCPtr<LDriver> m_driver;
  bool m_attached = false;
  bool m_persist = true;
  IDriverNotificationReceiver *m_receiver = nullptr;
};
