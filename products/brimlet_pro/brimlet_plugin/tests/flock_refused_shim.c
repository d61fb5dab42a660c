/* Preloaded into a host to play a home whose file system refuses file locks (an NFS home whose
 * lock manager cannot be reached): flock on the product's files ("<name>.json"), their lock files
 * (".<name>.json.lock") and its folders (".../Brimlet Pro") fails with ENOLCK. Every other flock
 * of the process and its children goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int ends_with(const char* text, size_t len, const char* suffix) {
  const size_t n = strlen(suffix);
  return len >= n && strcmp(text + len - n, suffix) == 0;
}

static int is_product_file_or_folder(int fd) {
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  return ends_with(path, (size_t)n, ".json") || ends_with(path, (size_t)n, ".json.lock") ||
         ends_with(path, (size_t)n, "/Brimlet Pro");
}

__attribute__((visibility("default"))) int flock(int fd, int operation) {
  if (is_product_file_or_folder(fd)) {
    errno = ENOLCK;
    return -1;
  }
  int (*next)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
  return next(fd, operation);
}
