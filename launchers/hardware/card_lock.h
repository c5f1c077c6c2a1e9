// One program at a time on the card: two programs converting on one card
// corrupt each other's readings (one selects a channel while the other waits
// for its ready bit). Every program that reaches the real card holds an
// exclusive advisory lock (flock) on a file named after the card's base port
// for as long as it runs; the file names the holder's program and pid for
// the one that is refused. The lock dies with its holder, a killed one too.
//
// The package gives the lock a folder of its own, /run/adc8, which only the
// group adc8 may write (made at boot): no other user can take the lock or put
// anything in its place. Without it (an installation from the sources) the
// lock lives in the shared /run/lock. Whatever lies in the lock's place, the
// open never waits and anything but a regular file is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace adc8::launch {

inline constexpr const char* card_lock_directory = "/run/adc8";
inline constexpr const char* shared_lock_directory = "/run/lock";

// `directory` where it is a folder (not a link to one), else `fallback`.
std::string card_lock_folder(const std::string& directory = card_lock_directory,
                             const std::string& fallback = shared_lock_directory);

// "<directory>/adc8-0x100.lock" for the card at 0x100.
std::string card_lock_path(const std::string& directory, std::uint16_t base_port);

class CardLock {
 public:
  // Takes the lock of the card at `base_port` for `program`: the lock, or
  // nothing and `error` ("the card at 0x100 is in use by tcmeter, pid
  // 1234") when another holds it or the lock file cannot be had.
  static std::unique_ptr<CardLock> take(const std::string& directory, std::uint16_t base_port,
                                        const std::string& program, std::string& error);
  ~CardLock();
  CardLock(const CardLock&) = delete;
  CardLock& operator=(const CardLock&) = delete;

 private:
  explicit CardLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace adc8::launch
