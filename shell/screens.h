// Every text the user sees, in the order a run reaches them.
#ifndef VELMOR_SHELL_SCREENS_H_
#define VELMOR_SHELL_SCREENS_H_

#include <cstdint>
#include <string_view>

void WriteStarLine();
void ShowHelp();
void ShowVersion();
void ShowUnknownOption(std::string_view argument);

void ShowQuietLine();
void ShowBanner();
void ShowBannerEnd();
void ShowWaiting();

void ShowScanStart();
void ShowFilesFound(std::int32_t count);
void ShowReadOnlyStart();
void ShowReadOnlyDone(std::int32_t count);

enum class Loop { kFirst, kSecond };
void ShowLoopStart(Loop loop);
void ShowRunningIndex(std::int32_t index);
void ShowLoopDone(Loop loop);
void ShowQuietDone();

// The ways a run stops before it moves anything, and what remains after.
enum class Stop {
  kCurrentDirectory,
  kWorkFilesNotCreated,
  kStagingUnusable,
  kWorkFilesNotWritten,
};
void ShowStop(Stop stop);
void ShowTooManyFiles();
void ShowFilesRemain();

#endif  // VELMOR_SHELL_SCREENS_H_
