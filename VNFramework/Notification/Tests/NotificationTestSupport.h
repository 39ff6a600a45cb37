// Receivers and parameters that record what happens to them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"

namespace VN::Testing {

// Appends its name to a shared log for every notification it receives, keeps
// the notifications and their senders, and runs an optional action inside the
// delivery.
class RecordingClient : public LNotificationClient {
 public:
  RecordingClient(std::vector<std::string> *log, std::string name) : m_log(log), m_name(std::move(name)) {}
  ~RecordingClient() override {
    if (destroyed) *destroyed = true;
  }

  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override {
    if (m_log) m_log->push_back(m_name);
    received.push_back(notification);
    senders.push_back(sender.Get());
    // A copy, so that the action may replace itself.
    if (auto action = onReceive) action(notification);
    return 0;
  }

  std::function<void(const RCPtr<LNotification> &)> onReceive;
  std::vector<RCPtr<LNotification>> received;
  std::vector<LNotificationDistributor *> senders;
  bool *destroyed = nullptr;

 private:
  std::vector<std::string> *m_log;
  std::string m_name;
};

// A parameter that reports its destruction.
class Probe : public virtual LRefCountedObject {
 public:
  explicit Probe(bool *destroyed, int value = 0) : value(value), m_destroyed(destroyed) {}
  ~Probe() override {
    if (m_destroyed) *m_destroyed = true;
  }

  int value;

 private:
  bool *m_destroyed;
};

// A distributor that reports its destruction.
class ProbeDistributor : public LNotificationDistributor {
 public:
  explicit ProbeDistributor(bool *destroyed) : m_destroyed(destroyed) {}
  ~ProbeDistributor() override { *m_destroyed = true; }

 private:
  bool *m_destroyed;
};

inline RCPtr<RecordingClient> MakeClient(std::vector<std::string> *log, const std::string &name) {
  return RCPtr<RecordingClient>(new RecordingClient(log, name));
}

inline RCPtr<LNotificationDistributor> MakeDistributor() {
  return RCPtr<LNotificationDistributor>(new LNotificationDistributor);
}

}  // namespace VN::Testing
