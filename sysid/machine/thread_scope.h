// What a thread needs around the platform's adapter query. Part of the
// platform layer (the sysid_platform library), not of the core: each
// platform defines these in its own folder (sysid/machine/win/thread_scope.cpp,
// sysid/machine/linux/thread_scope.cpp), and the programs and the library declare
// one of them on the thread that reads the machine.
#pragma once

#include <mutex>

namespace sysid {

// Prepares the calling thread for the platform's adapter query for as long as
// it lives. For a program's main thread, declared before anything else: on
// Windows it also makes the process load DLLs from System32 alone.
class MainThreadScope {
 public:
  MainThreadScope();
  ~MainThreadScope();
  MainThreadScope(const MainThreadScope&) = delete;
  MainThreadScope& operator=(const MainThreadScope&) = delete;

 private:
  bool initialized_ = false;  // whether the destructor has anything to undo
};

// Prepares the calling thread for one call of the library for as long as it
// lives, leaving the thread as it found it afterwards, and holds the
// platform's query lock when it has one.
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  std::unique_lock<std::mutex> query_;  // the query lock, when the platform has one
  bool initialized_ = false;            // whether the destructor has anything to undo
};

}  // namespace sysid
