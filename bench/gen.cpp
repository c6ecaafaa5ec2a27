// Makes a fresh directory of COUNT files of 100 bytes each, named like a
// camera's photos (photo_2024_0000123.jpg, 22 bytes), for one timed round.
//
// Usage: gen DIR COUNT   (DIR must not exist yet)
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: gen DIR COUNT\n");
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  if (count < 0 || count > 9999999) {
    fprintf(stderr, "gen: COUNT must be 0..9999999\n");
    return 2;
  }
  // A left-over directory would mix old names into the round.
  if (mkdir(argv[1], 0777) != 0) {
    perror(argv[1]);
    return 1;
  }
  const int dir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    perror(argv[1]);
    return 1;
  }
  char content[100];
  std::memset(content, 'x', sizeof content);
  content[sizeof content - 1] = '\n';
  for (long i = 1; i <= count; ++i) {
    char name[32];
    snprintf(name, sizeof name, "photo_2024_%07ld.jpg", i);
    const int fd =
        openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, content, sizeof content) != sizeof content ||
        close(fd) != 0) {
      perror(name);
      return 1;
    }
  }
  close(dir);
  return 0;
}
