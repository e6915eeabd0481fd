#pragma once

// The exit status of every candidate-db command.
namespace Exit {
constexpr int kDone = 0;  // done
constexpr int kPartly = 1;  // partly done: rows refused or skipped, a number not found, an erase declined
constexpr int kFailed = 2;  // a usage error, or a file or store that cannot be used: nothing was done
constexpr int kNoStore = 3;  // no store given and none set for this user
}  // namespace Exit
