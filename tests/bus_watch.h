// The connections one process has to a bus, watched from a connection of the test's own: a bus
// closes a connection that sends what no bus may, and what the test waits to hear of the process
// over that bus can then no longer come.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "x_server.h"

namespace testing_support {

class BusWatch {
 public:
  // `what` names the bus in a cause: "the accessibility bus".
  BusWatch(std::string address, std::string what);
  ~BusWatch();
  BusWatch(const BusWatch&) = delete;
  BusWatch& operator=(const BusWatch&) = delete;

  // Empty when the test's own connection is up; else why not.
  const std::string& Failed() const { return failed_; }
  // From now on, the connections of `pid`, and none of those before.
  void Follow(pid_t pid);
  // Why what comes from the followed process over this bus can no longer come: a connection of
  // its closed while the bus still runs, or the bus ended. Empty while neither has.
  e2e::Cause Closed();

 private:
  void Run();
  bool Own(const std::string& name);

  std::string address_, what_, failed_;
  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::mutex mutex_;
  pid_t followed_ = -1;
  std::set<std::string> names_;  // the followed process's on the bus now
  int closed_ = 0;
  std::atomic<bool> stop_ = false, ended_ = false;
  std::thread thread_;
};

}  // namespace testing_support
