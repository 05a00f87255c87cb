// Preloaded into the server by `pubsub_bench --count-allocs`: counts the calls to malloc,
// calloc and realloc, and on SIGUSR2 writes the count so far to the file named by
// COUNT_ALLOCS_FILE (the bench reads it at the start and the end of its window).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}

namespace {

std::atomic<unsigned long long> calls{0};

void report(int) {
  const char* path = getenv("COUNT_ALLOCS_FILE");
  if (!path) return;
  char text[32];
  int n = 0;
  unsigned long long v = calls.load(std::memory_order_relaxed);
  char digits[24];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (d) text[n++] = digits[--d];
  text[n++] = '\n';
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, text, static_cast<std::size_t>(n));
  (void)ignored;
  close(fd);
}

struct Install {
  Install() { signal(SIGUSR2, report); }
} install;

}  // namespace

extern "C" {
void* malloc(std::size_t n) {
  calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
}
