// The operating system behind the System Id. Each platform provides these in
// its own source files.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sysid/system_id.h"

namespace sysid {

// The adapters and the computer name of the machine this runs on.
std::unique_ptr<SystemSource> MakePlatformSource();

// Prepares the calling thread for the platform's adapter query for as long as
// it lives (on Windows: the COM library, as a single-threaded apartment).
class MainThreadScope {
 public:
  MainThreadScope();
  ~MainThreadScope();
  MainThreadScope(const MainThreadScope&) = delete;
  MainThreadScope& operator=(const MainThreadScope&) = delete;

 private:
  bool initialized_ = false;  // what the destructor has to undo (Windows)
};

// Prepares the calling thread for one call of the library for as long as it
// lives (on Windows: the COM library, initialised for the call when the
// thread has none, left as it is when it has one; and the process's one
// management-service query at a time).
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  std::unique_lock<std::mutex> query_;  // held for the call (Windows)
  bool initialized_ = false;            // what the destructor has to undo (Windows)
};

}  // namespace sysid
