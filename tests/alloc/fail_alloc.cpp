// fail_alloc.so: an LD_PRELOAD shim that makes one allocation of a program
// fail, or every allocation from one on, to test that running out of memory
// is always answered by the documented failure.
//
// It counts calls of malloc, calloc, realloc, posix_memalign, aligned_alloc,
// memalign, valloc and of the global operator new (every form), once each
// (operator new calling malloc counts once). Counting starts when main is
// entered, so that the C and C++ runtimes' own start-up is left alone, and
// stops when main returns. A program may narrow the counted span: the shim
// exports
//   void sysid_alloc_arm(void);     restarts the count at 0 and counts
//   void sysid_alloc_disarm(void);  stops counting
//   long sysid_alloc_counted(void); the allocations counted so far
//   void sysid_alloc_fail(long n, int from);
//                                   which allocation fails from now on, as
//                                   SYSID_FAIL_ALLOC and _MODE=from say
//                                   (for a program that tries every
//                                   failure point of a call in one process)
// (found with dlsym(RTLD_DEFAULT, ...); absent without the shim).
//
// Environment:
//   SYSID_FAIL_ALLOC=N            the N-th counted allocation fails (1-based;
//                                 0 or unset: none fails, they are counted)
//   SYSID_FAIL_ALLOC_MODE=from    every counted allocation from the N-th on
//                                 fails ("once", the default: the N-th only)
//   SYSID_FAIL_ALLOC_REPORT=FILE  the number of counted allocations is
//                                 written to FILE when counting stops
//   SYSID_FAIL_ALLOC_NO_THROW=1   once an allocation has been refused, any
//                                 C++ throw ends the program with a message
//                                 (exit by SIGABRT): as in a process whose
//                                 runtime could not set aside its emergency
//                                 reserve for exceptions, where a throw
//                                 while memory is short calls terminate. A
//                                 function that answers running short by
//                                 throwing inside fails under it.
//
// A failing malloc-like call returns NULL with errno ENOMEM; a failing
// operator new throws std::bad_alloc (the nothrow forms return NULL).
//
// Works under AddressSanitizer too (preloaded before the sanitizer's
// runtime, with ASAN_OPTIONS=verify_asan_link_order=0): every call is passed
// on to the next definition, which is then the sanitizer's.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using FreeFn = void (*)(void*);
using PosixMemalignFn = int (*)(void**, std::size_t, std::size_t);
using AlignedAllocFn = void* (*)(std::size_t, std::size_t);
using NewFn = void* (*)(std::size_t);
using NewAlignedFn = void* (*)(std::size_t, std::align_val_t);
using MainFn = int (*)(int, char**, char**);
using StartMainFn = int (*)(MainFn, int, char**, void (*)(), void (*)(), void (*)(), void*);

// dlsym may itself allocate while the next definitions are looked up: those
// few blocks come from here and are never given back.
alignas(std::max_align_t) char bootstrap[8192];
std::size_t bootstrapUsed = 0;
bool resolving = false;

bool FromBootstrap(const void* p) {
  return p >= static_cast<const void*>(bootstrap) &&
         p < static_cast<const void*>(bootstrap + sizeof bootstrap);
}

void* BootstrapAlloc(std::size_t size) {
  const std::size_t align = alignof(std::max_align_t);
  const std::size_t start = (bootstrapUsed + align - 1) / align * align;
  if (size > sizeof bootstrap - start) return nullptr;
  bootstrapUsed = start + size;
  return bootstrap + start;  // zeroed: static storage, never reused
}

struct Next {
  MallocFn malloc;
  CallocFn calloc;
  ReallocFn realloc;
  FreeFn free;
  PosixMemalignFn posix_memalign;
  AlignedAllocFn aligned_alloc;
  AlignedAllocFn memalign;
  MallocFn valloc;
  NewFn new_;
  NewFn newArray;
  NewAlignedFn newAligned;
  NewAlignedFn newArrayAligned;
  StartMainFn startMain;
  MallocFn allocateException;
};
Next next;
bool resolved = false;

template <typename F>
void Resolve(F& fn, const char* name) {
  fn = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void ResolveAll() {
  if (resolved || resolving) return;
  resolving = true;
  Resolve(next.malloc, "malloc");
  Resolve(next.calloc, "calloc");
  Resolve(next.realloc, "realloc");
  Resolve(next.free, "free");
  Resolve(next.posix_memalign, "posix_memalign");
  Resolve(next.aligned_alloc, "aligned_alloc");
  Resolve(next.memalign, "memalign");
  Resolve(next.valloc, "valloc");
  Resolve(next.new_, "_Znwm");
  Resolve(next.newArray, "_Znam");
  Resolve(next.newAligned, "_ZnwmSt11align_val_t");
  Resolve(next.newArrayAligned, "_ZnamSt11align_val_t");
  Resolve(next.startMain, "__libc_start_main");
  Resolve(next.allocateException, "__cxa_allocate_exception");
  resolving = false;
  resolved = true;
}

// The settings, read once (getenv allocates nothing).
long failAt = -1;  // -1: not read yet; 0: nothing fails
bool failFrom = false;
const char* reportPath = nullptr;

bool noThrow = false;

void ReadSettings() {
  if (failAt >= 0) return;
  const char* strict = std::getenv("SYSID_FAIL_ALLOC_NO_THROW");
  noThrow = strict != nullptr && std::strcmp(strict, "1") == 0;
  const char* n = std::getenv("SYSID_FAIL_ALLOC");
  const char* mode = std::getenv("SYSID_FAIL_ALLOC_MODE");
  failFrom = mode != nullptr && std::strcmp(mode, "from") == 0;
  reportPath = std::getenv("SYSID_FAIL_ALLOC_REPORT");
  failAt = n != nullptr ? std::strtol(n, nullptr, 10) : 0;
  if (failAt < 0) failAt = 0;
}

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
// Inside one counted call, what it calls in turn is not counted again (the
// runtime's operator new calling malloc, operator new[] calling operator
// new).
thread_local int depth __attribute__((tls_model("initial-exec"))) = 0;

struct Nested {
  Nested() { ++depth; }
  ~Nested() { --depth; }
  Nested(const Nested&) = delete;
  Nested& operator=(const Nested&) = delete;
};

// Whether an allocation has been refused since the program started.
std::atomic<bool> refusedOne{false};

// Counts one allocation when counting; true when it is to fail.
bool CountAndFail() {
  if (depth > 0 || !armed.load(std::memory_order_relaxed)) return false;
  ReadSettings();
  const long n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  const bool fail = failAt > 0 && (n == failAt || (failFrom && n > failAt));
  if (fail) refusedOne = true;
  return fail;
}

// What a throw comes to with SYSID_FAIL_ALLOC_NO_THROW once memory ran
// short.
[[noreturn]] void ThrowWithoutReserve() {
  static constexpr char kMessage[] =
      "fail_alloc: a C++ exception was thrown after an allocation failed; with no "
      "memory to throw it in, the program ends here\n";
  if (::write(2, kMessage, sizeof kMessage - 1) < 0) {
    // Ending anyway.
  }
  std::abort();
}

// The exception to throw for a refused operator new.
[[noreturn]] void ThrowBadAlloc() {
  if (noThrow) ThrowWithoutReserve();
  throw std::bad_alloc();
}

void* Refuse() {
  errno = ENOMEM;
  return nullptr;
}

void WriteReport() {
  ReadSettings();
  if (reportPath == nullptr) return;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%ld\n", counted.load());
  const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::write(fd, text, static_cast<std::size_t>(length)) < 0) {
    // Nothing to be done: the test finds no count and fails.
  }
  ::close(fd);
}

MainFn realMain = nullptr;

int CountedMain(int argc, char** argv, char** envp) {
  counted = 0;
  armed = true;
  const int code = realMain(argc, argv, envp);
  armed = false;
  WriteReport();
  return code;
}

void* NewOrThrow(NewFn fn, std::size_t size) {
  ResolveAll();
  if (CountAndFail()) ThrowBadAlloc();
  const Nested nested;
  void* p = fn(size);
  return p;
}

void* NewAlignedOrThrow(NewAlignedFn fn, std::size_t size, std::align_val_t align) {
  ResolveAll();
  if (CountAndFail()) ThrowBadAlloc();
  const Nested nested;
  return fn(size, align);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void sysid_alloc_arm(void) {
  counted = 0;
  armed = true;
}

__attribute__((visibility("default"))) long sysid_alloc_counted(void) { return counted.load(); }

__attribute__((visibility("default"))) void sysid_alloc_fail(long n, int from) {
  ReadSettings();
  failAt = n < 0 ? 0 : n;
  failFrom = from != 0;
}

__attribute__((visibility("default"))) void sysid_alloc_disarm(void) {
  armed = false;
  WriteReport();
}

// Every C++ throw asks the runtime for the exception's memory here first.
__attribute__((visibility("default"))) void* __cxa_allocate_exception(std::size_t size) noexcept {
  ResolveAll();
  ReadSettings();
  if (noThrow && refusedOne.load()) ThrowWithoutReserve();
  return next.allocateException(size);
}

// Runs main through CountedMain: by then every constructor of the program
// and its libraries has run.
int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtldFini)(), void* stackEnd) {
  ResolveAll();
  realMain = main;
  return next.startMain(CountedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

void* malloc(std::size_t size) {
  if (resolving) return BootstrapAlloc(size);
  ResolveAll();
  if (CountAndFail()) return Refuse();
  const Nested nested;
  return next.malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  if (resolving) return count != 0 && size > sizeof bootstrap / count ? nullptr
                                                                       : BootstrapAlloc(count * size);
  ResolveAll();
  if (CountAndFail()) return Refuse();
  const Nested nested;
  return next.calloc(count, size);
}

void free(void* p) {
  if (p == nullptr || FromBootstrap(p)) return;
  ResolveAll();
  next.free(p);
}

void* realloc(void* p, std::size_t size) {
  if (resolving) return BootstrapAlloc(size);
  ResolveAll();
  if (FromBootstrap(p)) {
    // Moved out of the start-up buffer; its old size is unknown but at most
    // what is left of the buffer after it.
    void* moved = malloc(size);
    if (moved != nullptr) {
      const std::size_t available =
          static_cast<std::size_t>(bootstrap + sizeof bootstrap - static_cast<char*>(p));
      std::memcpy(moved, p, size < available ? size : available);
    }
    return moved;
  }
  if (CountAndFail()) return Refuse();
  const Nested nested;
  return next.realloc(p, size);
}

int posix_memalign(void** out, std::size_t align, std::size_t size) {
  ResolveAll();
  if (CountAndFail()) return ENOMEM;
  const Nested nested;
  return next.posix_memalign(out, align, size);
}

void* aligned_alloc(std::size_t align, std::size_t size) {
  ResolveAll();
  if (CountAndFail()) return Refuse();
  const Nested nested;
  return next.aligned_alloc(align, size);
}

void* memalign(std::size_t align, std::size_t size) {
  ResolveAll();
  if (CountAndFail()) return Refuse();
  const Nested nested;
  return next.memalign(align, size);
}

void* valloc(std::size_t size) {
  ResolveAll();
  if (CountAndFail()) return Refuse();
  const Nested nested;
  return next.valloc(size);
}

}  // extern "C"

// The global operator new, every form. The nothrow forms are defined through
// the throwing ones, as the runtime defines them.
void* operator new(std::size_t size) { return NewOrThrow(next.new_, size); }
void* operator new[](std::size_t size) { return NewOrThrow(next.newArray, size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return NewAlignedOrThrow(next.newAligned, size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return NewAlignedOrThrow(next.newArrayAligned, size, align);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size, align);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return ::operator new[](size, align);
  } catch (...) {
    return nullptr;
  }
}
