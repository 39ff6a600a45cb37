// What reached a test minidriver, in order: its entries add a line each,
// the test takes them.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct CallLog {
  std::mutex lock;
  std::vector<std::string> calls;

  void Add(const std::string &call) {
    std::lock_guard guard(lock);
    calls.push_back(call);
  }
  std::vector<std::string> Take() {
    std::lock_guard guard(lock);
    return std::exchange(calls, {});
  }
};
