// Times one command on the monotonic clock and prints the elapsed
// nanoseconds. Every variant pays the same fork and exec, so ratios between
// them hold even for small directories.
//
// Usage: clock MODE COMMAND [ARGS...]
//   null  the command's standard output goes to /dev/null
//   pipe  it goes to a pipe that this program drains, as `| cat >/dev/null`
//   pty   standard input, output and error are a pseudo-terminal of 80x25
//         that this program drains, as a terminal window would
// Draining in this process, not in `cat` or `script`, keeps their start-up
// out of the figure.
#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// steady_clock is CLOCK_MONOTONIC on Linux: no jumps when the time is set.
long long Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads until the writer is gone: EOF on a pipe, EIO on a pty master.
void Drain(int fd) {
  char sink[65536];
  for (;;) {
    const ssize_t got = read(fd, sink, sizeof sink);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: clock null|pipe|pty COMMAND [ARGS...]\n");
    return 2;
  }
  const char* mode = argv[1];
  int reader = -1;  // our end of the pipe or the pty master
  int writer = -1;  // the child's standard output
  if (std::strcmp(mode, "null") == 0) {
    writer = open("/dev/null", O_WRONLY | O_CLOEXEC);
  } else if (std::strcmp(mode, "pipe") == 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) reader = ends[0], writer = ends[1];
  } else if (std::strcmp(mode, "pty") == 0) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&reader, &writer, nullptr, nullptr, &size) != 0) writer = -1;
  } else {
    fprintf(stderr, "clock: unknown mode %s\n", mode);
    return 2;
  }
  if (writer < 0) {
    perror("clock");
    return 1;
  }

  const long long start = Now();
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child == 0) {
    if (reader >= 0 && std::strcmp(mode, "pty") == 0) {
      // A session of its own with the pty as controlling terminal, as a
      // shell in a terminal window has.
      setsid();
      ioctl(writer, TIOCSCTTY, 0);
      dup2(writer, 0);
      dup2(writer, 2);
    }
    dup2(writer, 1);
    if (reader >= 0) close(reader);
    if (writer > 2) close(writer);
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  close(writer);
  if (reader >= 0) Drain(reader);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const long long elapsed = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "clock: %s failed (status %d)\n", argv[2], status);
    return 1;
  }
  printf("%lld\n", elapsed);
  return 0;
}
