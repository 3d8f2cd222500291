#pragma once
// A program started with a standard stream closed (`2>&-`, or by a service
// manager or cron) hands the descriptor numbers 0, 1 and 2 to the first files
// it opens, and then its own progress lines and the PT3 reader's "illegal
// channel" lines land inside those files. Every program of ours calls this
// first thing in main.

namespace rastelo {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed.
// Returns false if one could not be made valid; the program should then stop.
bool EnsureStandardStreams() noexcept;

}  // namespace rastelo
