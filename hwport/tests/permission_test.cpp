// How libhwport gains port permission and what each call then does, with
// the kernel's answers scripted. The library calls ioperm and iopl through
// the dynamic linker, so the definitions below, exported from this test
// program, take the place of the C library's. When they grant access that
// the kernel never gave, the port instruction traps; the trap handler
// records the instruction and its registers and returns to the test. No
// port is ever really accessed.
#include "hwport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

struct KernelQuestion {
  enum Kind { Ioperm, Iopl } kind;
  unsigned long first;  // ioperm: first port; iopl: level
  unsigned long count;
  bool operator==(const KernelQuestion&) const = default;
};

std::ostream& operator<<(std::ostream& os, const KernelQuestion& q) {
  if (q.kind == KernelQuestion::Iopl) return os << "iopl(" << q.first << ")";
  return os << "ioperm(0x" << std::hex << q.first << ", " << std::dec << q.count << ")";
}

std::atomic<bool> grant_ioperm{false};
std::atomic<bool> grant_iopl{false};
std::atomic<int> questions_asked{0};
thread_local std::vector<KernelQuestion> thread_questions;

// Runs `body` in a thread of its own: the library keeps what it learned
// about permission per thread, so each case starts from nothing.
void in_fresh_thread(const std::function<void()>& body) {
  std::thread worker(body);
  worker.join();
}

}  // namespace

extern "C" int ioperm(unsigned long first, unsigned long count, int turn_on) {
  thread_questions.push_back({KernelQuestion::Ioperm, first, count});
  ++questions_asked;
  if (turn_on == 1 && grant_ioperm) return 0;
  errno = ENOSYS;
  return -1;
}

extern "C" int iopl(int level) {
  thread_questions.push_back({KernelQuestion::Iopl, static_cast<unsigned long>(level), 0});
  ++questions_asked;
  if (grant_iopl) return 0;
  errno = EPERM;
  return -1;
}

namespace {

constexpr KernelQuestion ask_ioperm(unsigned long first, unsigned long count) {
  return {KernelQuestion::Ioperm, first, count};
}
constexpr KernelQuestion ask_iopl3{KernelQuestion::Iopl, 3, 0};

TEST(HwportRefused, ReturnsAllOnesOrTheValueAndAsksTheKernelOnce) {
  grant_ioperm = false;
  grant_iopl = false;
  in_fresh_thread([] {
    EXPECT_EQ(ReadBytePort(0x100), 0xFF);
    EXPECT_EQ(thread_questions, (std::vector{ask_ioperm(0x100, 1), ask_iopl3}));
    // The refusal is remembered: no call below asks again.
    EXPECT_EQ(ReadBytePort(0x10100), 0xFF);
    EXPECT_EQ(ReadWordPort(0x100), 0xFFFF);
    EXPECT_EQ(ReadWordPort(0x3F8), 0xFFFF);
    EXPECT_EQ(WriteBytePort(0x100, 0x1234), 0x1234);
    EXPECT_EQ(WriteBytePort(0x100, 0x12345), 0x2345);
    EXPECT_EQ(WriteWordPort(0x101, 0xBEEF), 0xBEEF);
    EXPECT_EQ(WriteWordPort(0xFFFFFFFF, 0xFFFFFFFF), 0xFFFF);
    EXPECT_EQ(thread_questions.size(), 2u);
  });
}

TEST(HwportRefused, EachThreadAsksForItselfAndNoneCrashes) {
  grant_ioperm = false;
  grant_iopl = false;
  questions_asked = 0;
  constexpr int kThreads = 8;
  std::atomic<int> wrong_results{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong_results] {
      for (std::uint32_t i = 0; i < 2000; ++i) {
        std::uint32_t port = 0x100 + (i + t) % 8;
        if (ReadBytePort(port) != 0xFF) ++wrong_results;
        if (ReadWordPort(port) != 0xFFFF) ++wrong_results;
        if (WriteBytePort(port, i) != static_cast<std::uint16_t>(i)) ++wrong_results;
        if (WriteWordPort(port, i * 7) != static_cast<std::uint16_t>(i * 7)) ++wrong_results;
      }
      if (thread_questions.size() != 2) ++wrong_results;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong_results, 0);
  EXPECT_EQ(questions_asked, 2 * kThreads);
}

#if defined(__x86_64__)

// What the trapped port instruction was about to do.
struct Trap {
  std::uint8_t opcode[2];
  std::uint16_t dx;
  std::uint16_t ax;
};

thread_local sigjmp_buf trap_return;
thread_local Trap last_trap;

void on_trap(int, siginfo_t*, void* context) {
  const auto& regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  const auto* code = reinterpret_cast<const std::uint8_t*>(regs[REG_RIP]);
  last_trap = {{code[0], code[1]}, static_cast<std::uint16_t>(regs[REG_RDX]),
               static_cast<std::uint16_t>(regs[REG_RAX])};
  siglongjmp(trap_return, 1);
}

// Takes away any port permission this process may have inherited, so that
// every port instruction traps; giving up permission needs no privilege.
bool no_real_port_access() {
  bool ok = (syscall(SYS_ioperm, 0UL, 65536UL, 0) == 0 || errno == ENOSYS);
  return ok && (syscall(SYS_iopl, 0) == 0 || errno == ENOSYS);
}

enum class Call { ReadByte, ReadWord, WriteByte, WriteWord };

struct Step {
  const char* what;
  Call call;
  std::uint32_t port;
  std::uint32_t value;
  bool traps;              // executes a port instruction
  std::uint8_t opcode[2];  // in al,dx = EC; in ax,dx = 66 ED; out dx,al = EE; out dx,ax = 66 EF
  std::uint16_t dx, ax;    // ax: for writes the value sent (low byte only for a byte write)
  std::vector<KernelQuestion> asks;
  std::uint16_t result;  // when it does not trap
};

std::uint16_t perform(const Step& s) {
  switch (s.call) {
    case Call::ReadByte: return ReadBytePort(s.port);
    case Call::ReadWord: return ReadWordPort(s.port);
    case Call::WriteByte: return WriteBytePort(s.port, s.value);
    case Call::WriteWord: return WriteWordPort(s.port, s.value);
  }
  return 0;
}

void run_steps(const std::vector<Step>& steps) {
  struct sigaction action {}, previous{};
  action.sa_sigaction = on_trap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &action, &previous), 0);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    std::size_t asked_before = thread_questions.size();
    last_trap = {};
    volatile bool trapped = false;
    volatile std::uint16_t result = 0;
    if (sigsetjmp(trap_return, 1) == 0)
      result = perform(s);
    else
      trapped = true;
    ASSERT_EQ(trapped, s.traps);
    if (s.traps) {
      EXPECT_EQ(last_trap.opcode[0], s.opcode[0]);
      if (s.opcode[0] == 0x66) {
        EXPECT_EQ(last_trap.opcode[1], s.opcode[1]);
      }
      EXPECT_EQ(last_trap.dx, s.dx);
      if (s.call == Call::WriteByte) {
        EXPECT_EQ(last_trap.ax & 0xFF, s.ax);
      }
      if (s.call == Call::WriteWord) {
        EXPECT_EQ(last_trap.ax, s.ax);
      }
    } else {
      EXPECT_EQ(result, s.result);
    }
    std::vector<KernelQuestion> asked(thread_questions.begin() + asked_before, thread_questions.end());
    EXPECT_EQ(asked, s.asks);
  }
  sigaction(SIGSEGV, &previous, nullptr);
}

TEST(HwportGranted, EachCallIsOneInstructionAtThePortModulo65536) {
  if (!no_real_port_access()) GTEST_SKIP() << "cannot give up this process's port permission";
  grant_ioperm = true;
  grant_iopl = false;
  in_fresh_thread([] {
    run_steps({
        {"first byte read asks for the port", Call::ReadByte, 0x10100, 0, true, {0xEC}, 0x100, 0,
         {ask_ioperm(0x100, 1)}, 0},
        {"byte write of 0x1234 sends 0x34", Call::WriteByte, 0x100, 0x1234, true, {0xEE}, 0x100, 0x34, {}, 0},
        {"word read asks for both ports", Call::ReadWord, 0x100, 0, true, {0x66, 0xED}, 0x100, 0,
         {ask_ioperm(0x100, 2)}, 0},
        {"word write", Call::WriteWord, 0x20100, 0x51234, true, {0x66, 0xEF}, 0x100, 0x1234, {}, 0},
        {"byte read of the upper port is open already", Call::ReadByte, 0x101, 0, true, {0xEC}, 0x101, 0, {}, 0},
        {"a new port is asked for", Call::WriteByte, 0x3F8, 0x41, true, {0xEE}, 0x3F8, 0x41,
         {ask_ioperm(0x3F8, 1)}, 0},
        {"byte at the last port", Call::ReadByte, 0xFFFF, 0, true, {0xEC}, 0xFFFF, 0, {ask_ioperm(0xFFFF, 1)}, 0},
        {"word read beyond the last port is refused", Call::ReadWord, 0xFFFF, 0, false, {}, 0, 0, {}, 0xFFFF},
        {"word write beyond the last port is refused", Call::WriteWord, 0xFFFF, 0xBEEF, false, {}, 0, 0, {},
         0xBEEF},
    });
  });
}

TEST(HwportGranted, FallsBackToIoplOnceWhenIopermIsRefused) {
  if (!no_real_port_access()) GTEST_SKIP() << "cannot give up this process's port permission";
  grant_ioperm = false;
  grant_iopl = true;
  in_fresh_thread([] {
    run_steps({
        {"first access asks ioperm, then iopl", Call::WriteWord, 0x200, 0xA55A, true, {0x66, 0xEF}, 0x200,
         0xA55A, {ask_ioperm(0x200, 2), ask_iopl3}, 0},
        {"then every port is open", Call::ReadByte, 0x1234, 0, true, {0xEC}, 0x1234, 0, {}, 0},
        {"word at the last port stays refused", Call::ReadWord, 0xFFFF, 0, false, {}, 0, 0, {}, 0xFFFF},
    });
  });
}

#endif

}  // namespace
