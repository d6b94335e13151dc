// kernel::SigsysBlocked: SIGSYS blocked while the guard lives, the thread's
// mask as it was afterwards, and, what it is for, a trapped system call
// inside it ending the process by SIGSYS instead of reaching a handler.
#include "sysid/machine/linux/kernel_calls.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <thread>

namespace sysid::kernel {
namespace {

sigset_t CurrentMask() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

bool SigsysBlockedNow() {
  const sigset_t mask = CurrentMask();
  return sigismember(&mask, SIGSYS) == 1;
}

void SetMask(const sigset_t& mask) { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }

bool SameMask(const sigset_t& a, const sigset_t& b) {
  for (int signal = 1; signal < SIGRTMAX; ++signal) {
    if (sigismember(&a, signal) != sigismember(&b, signal)) return false;
  }
  return true;
}

// A mask before the guard: SIGSYS in it or not, with other signals around.
struct MaskCase {
  const char* name;
  bool sigsysBlocked;
  int others[2];  // also blocked before (0: none)
  friend void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }
};

class SigsysBlockedMask : public testing::TestWithParam<MaskCase> {
 protected:
  void SetUp() override { saved_ = CurrentMask(); }
  void TearDown() override { SetMask(saved_); }

  sigset_t Before() const {
    sigset_t mask;
    sigemptyset(&mask);
    if (GetParam().sigsysBlocked) sigaddset(&mask, SIGSYS);
    for (const int other : GetParam().others) {
      if (other != 0) sigaddset(&mask, other);
    }
    return mask;
  }

 private:
  sigset_t saved_;
};

TEST_P(SigsysBlockedMask, BlocksInsideAndRestoresTheMaskExactly) {
  const sigset_t before = Before();
  SetMask(before);
  {
    const SigsysBlocked outer;
    EXPECT_TRUE(SigsysBlockedNow()) << "inside the guard";
    {
      const SigsysBlocked inner;  // nested, as the readings nest
      EXPECT_TRUE(SigsysBlockedNow()) << "inside the inner guard";
    }
    EXPECT_TRUE(SigsysBlockedNow()) << "after the inner guard";
    sigset_t expected = before;
    sigaddset(&expected, SIGSYS);
    EXPECT_TRUE(SameMask(CurrentMask(), expected)) << "only SIGSYS is added";
  }
  EXPECT_TRUE(SameMask(CurrentMask(), before)) << "the mask after the guard";
}

// The mask is the thread's: a guard on another thread leaves this one's
// alone, and restores that thread's own.
TEST_P(SigsysBlockedMask, OnAnotherThreadChangesOnlyThatThread) {
  const sigset_t mine = CurrentMask();
  const sigset_t before = Before();
  bool insideBlocked = false;
  bool restored = false;
  bool mineUntouched = false;
  std::thread other([&] {
    SetMask(before);
    {
      const SigsysBlocked guard;
      insideBlocked = SigsysBlockedNow();
    }
    restored = SameMask(CurrentMask(), before);
  });
  other.join();
  mineUntouched = SameMask(CurrentMask(), mine);
  EXPECT_TRUE(insideBlocked);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(mineUntouched);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, SigsysBlockedMask,
    testing::Values(MaskCase{"NothingBlocked", false, {0, 0}},
                    MaskCase{"SigsysBlocked", true, {0, 0}},
                    MaskCase{"OthersBlocked", false, {SIGUSR1, SIGTERM}},
                    MaskCase{"SigsysAndOthersBlocked", true, {SIGUSR2, SIGINT}}),
    [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

#if defined(__x86_64__)
// A program's own SIGSYS handler, answering getppid with kAnswer.
constexpr long kAnswer = 4242;
volatile sig_atomic_t handled = 0;

void Answer(int, siginfo_t*, void* context) {
  handled = handled + 1;
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = kAnswer;
}

// A seccomp filter trapping getppid, with Answer as SIGSYS's handler.
void TrapGetppid() {
  struct sigaction action {};
  action.sa_sigaction = Answer;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGSYS, &action, nullptr);
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getppid, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    _exit(3);
  }
}

// Outside the guard the program's handler answers, before and after a
// guard; inside it the trap kills the process, whether SIGSYS was blocked
// before or not.
TEST(SigsysBlockedTrap, TheHandlerAnswersOutsideAndATrapInsideKills) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TrapGetppid();
        if (Call(__NR_getppid) != kAnswer) _exit(4);
        { const SigsysBlocked guard; }
        if (Call(__NR_getppid) != kAnswer || handled != 2) _exit(5);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  for (const bool blockedBefore : {false, true}) {
    EXPECT_EXIT(
        {
          TrapGetppid();
          if (blockedBefore) {
            sigset_t mask;
            sigemptyset(&mask);
            sigaddset(&mask, SIGSYS);
            pthread_sigmask(SIG_BLOCK, &mask, nullptr);
          }
          const SigsysBlocked guard;
          Call(__NR_getppid);
          _exit(6);  // answered: not reached
        },
        testing::KilledBySignal(SIGSYS), "")
        << (blockedBefore ? "SIGSYS blocked before" : "SIGSYS not blocked before");
  }
}
#endif

}  // namespace
}  // namespace sysid::kernel
