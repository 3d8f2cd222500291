#include "heightmap/temporarynames.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace rastelo {

namespace {

// A signal handler may only use lock-free state and async-signal-safe calls,
// so the names live in fixed slots that are claimed and released atomically.
constexpr std::size_t kSlots = 256;
constexpr std::size_t kMaxPath = PATH_MAX;

enum SlotState : int { kFree, kFilling, kRegistered };

std::array<std::atomic<int>, kSlots> slotState{};
char slotPath[kSlots][kMaxPath];

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[kSignals.size()];

void RemoveRegistered(int signal) {
  for (std::size_t i = 0; i < kSlots; ++i)
    if (slotState[i].load() == kRegistered) ::unlink(slotPath[i]);
  // Then the signal's earlier disposition: the program's own handler, or the
  // default action (usually the end of the program), raised anew.
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] != signal) continue;
    const struct sigaction& before = previous[i];
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL &&
        before.sa_handler != SIG_IGN) {
      before.sa_handler(signal);
      return;
    }
    ::sigaction(signal, &before, nullptr);
    ::raise(signal);
  }
}

// Installed once, on the first registration; a signal that the program
// ignores (as nohup ignores SIGHUP) stays ignored.
void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      ::sigaction(kSignals[i], nullptr, &previous[i]);
      if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = RemoveRegistered;
      sigemptyset(&action.sa_mask);
      for (int other : kSignals) sigaddset(&action.sa_mask, other);
      ::sigaction(kSignals[i], &action, nullptr);
    }
  });
}

}  // namespace

RegisteredTemporary::RegisteredTemporary(const std::string& path) {
  if (path.size() >= kMaxPath) return;
  InstallHandlers();
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slotState[i].compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slotPath[i], path.c_str(), path.size() + 1);
    slotState[i].store(kRegistered);
    slot_ = static_cast<std::ptrdiff_t>(i);
    return;
  }
}

RegisteredTemporary::~RegisteredTemporary() {
  if (slot_ >= 0) slotState[static_cast<std::size_t>(slot_)].store(kFree);
}

}  // namespace rastelo
