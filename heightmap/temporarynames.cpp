#include "heightmap/temporarynames.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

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

constexpr std::string_view kPrefix = ".rastelo-";
constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kHexDigits = 16;

std::string Hex(std::uint64_t value) {
  char text[kHexDigits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

bool IsHex(std::string_view text) {
  return text.size() == kHexDigits &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The first 64 bits of the kernel's boot id; a hash of the host name where
// /proc is not mounted.
const std::string& HostKey() {
  static const std::string key = [] {
    char text[64] = {};
    if (FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
      const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
      std::fclose(file);
      std::string digits;
      for (std::size_t i = 0; i < got && digits.size() < kHexDigits; ++i)
        if (std::strchr("0123456789abcdef", text[i]) && text[i] != '\0') digits += text[i];
      if (digits.size() == kHexDigits) return digits;
    }
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return Hex(std::hash<std::string_view>{}(host) | 1);
  }();
  return key;
}

std::mutex randomMutex;
std::function<std::uint64_t()> randomForTesting;

std::uint64_t RandomPart() {
  {
    const std::lock_guard lock(randomMutex);
    if (randomForTesting) return randomForTesting();
  }
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) return value;
  // No entropy yet (early boot): the clock, the process and a counter still
  // differ between the attempts of one process, and a taken name is retried.
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::uint64_t>(now.tv_nsec) << 32) ^ static_cast<std::uint64_t>(now.tv_sec) ^
         (static_cast<std::uint64_t>(::getpid()) << 16) ^ counter++ * 0x9e3779b97f4a7c15ull;
}

// Whether `name` (a folder entry) is a temporary name of this host.
bool IsOwnHostsTemporary(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  return name.size() == 2 * kHexDigits + 1 && name[kHexDigits] == '-' &&
         name.substr(0, kHexDigits) == HostKey() && IsHex(name.substr(kHexDigits + 1));
}

}  // namespace

std::string TemporaryName(const std::string& folder) {
  return folder + "/" + std::string(kPrefix) + HostKey() + "-" + Hex(RandomPart()) +
         std::string(kSuffix);
}

bool HoldAsLive(int fd) {
  int result;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

void RemoveLeftTemporaries(const std::string& folder) {
  {
    static std::mutex mutex;
    static std::set<std::string> done;
    const std::lock_guard lock(mutex);
    if (!done.insert(folder).second) return;
  }
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  const int folderFd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsOwnHostsTemporary(entry->d_name)) continue;
    const int fd =
        ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // The lock is free only when its owner is gone (or has not yet taken it:
    // an owner that finds its new file removed picks another name). The name
    // must still be the file that was locked.
    struct stat opened, named;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && HoldAsLive(fd) &&
        ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      ::unlinkat(folderFd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(listing);
}

void SetTemporaryRandomForTesting(std::function<std::uint64_t()> source) {
  const std::lock_guard lock(randomMutex);
  randomForTesting = std::move(source);
}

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
