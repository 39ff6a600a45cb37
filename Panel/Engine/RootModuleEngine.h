// The panel's engine: connects the panel to the first device instance the
// client library lists, keeps the process's one parameter tree, and turns
// every change the tree reports into a "NID_PARAM_MODULE_STATE_CHANGE"
// notification posted to the application centre's queue, which the
// user-interface thread delivers. Views ask for writes with
// "NID_PARAM_MODULE_CHANGE_REQ" or through the forwarding calls.
//
// Threads: everything runs on the user-interface thread except
// OnRootParamValue and PostParamStateChange, which the client library's
// reader thread calls while it holds the root's mutex and the library's
// device lock; they only enqueue. There is no reconnection: a panel that
// starts offline stays offline.
#pragma once

#include <windows.h>

#include "Notification/NotificationCenter.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationHandler.h"
#include "Notification/Pair.h"
#include "RootModule.h"
#include "Utilities/Storage/Variant.h"

// The payload of both notifications: (id relative to the first id, value).
using ParamValuePair = VN::LPair<unsigned, VN::Variant, &VN::UnsignedToString>;

inline constexpr WCHAR kParamStateChangeNotification[] = u"NID_PARAM_MODULE_STATE_CHANGE";
inline constexpr WCHAR kParamChangeRequestNotification[] = u"NID_PARAM_MODULE_CHANGE_REQ";

class LRootModuleEngine : public VN::LNotificationClient {
 public:
  // Takes the application centre of the constructing (user-interface)
  // thread, which the reader thread then posts to.
  LRootModuleEngine();
  ~LRootModuleEngine() override;

  // Subscribes the change requests and connects; 0, or E_FAIL without a
  // handler. A failed subscription throws the Failed Result exception.
  int Initialize(int firstId);
  // E_FAIL when a root exists; otherwise 0 whatever the connection's outcome
  // (a failed one leaves the root offline).
  int ConnectDevice(LRootModule::NotificationCallback callback, void *context, int firstId);
  int DisconnectDevice();

  int GetParamValue(int id, VN::Variant &out);
  int SetParamValue(int id, const VN::Variant &value);
  // Notifies every value of the range again.
  int RequestParamValues(int firstId, int count);

  static void OnRootParamValue(void *engine, int id, const VN::Variant &value);
  int PostParamStateChange(int id, const VN::Variant &value);
  HRESULT OnParamChangeRequest(const VN::RCPtr<VN::LNotificationDistributor> &sender,
                               const VN::RCPtr<VN::LNotification> &notification);

  // Delivered to the handler only once initialised; earlier ones are dropped.
  HRESULT ReceiveNotification(const VN::RCPtr<VN::LNotificationDistributor> &sender,
                              const VN::RCPtr<VN::LNotification> &notification) override;
  HRESULT UnregisterNotification(const VN::RCPtr<VN::LNotificationDistributor> &distributor,
                                 const WCHAR *id) override;

  // The client library's path from the package key (32-bit view):
  // SoftwarePath + "\" + ParmlinkLib, or empty when either is missing, which
  // makes the binding load "Parmlink.dll" beside the program.
  static VN::StringW ReadClientLibraryPath();

 private:
  VN::RCPtr<VN::LNotificationCenter> m_center;
  VN::RCPtr<VN::LNotificationHandler<LRootModuleEngine>> m_handler;
  bool m_initialized = false;
  int m_firstId = 0;
};
