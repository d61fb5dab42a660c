/* "clap.posix-fd-support": file descriptors the host watches on its main thread for the
 * plug-in. */
#pragma once

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_POSIX_FD_SUPPORT "clap.posix-fd-support"

enum {
  CLAP_POSIX_FD_READ = 1 << 0,
  CLAP_POSIX_FD_WRITE = 1 << 1,
  CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support {
  /* Level-triggered: called while the descriptor is ready. [main-thread] */
  void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support {
  /* [main-thread] */
  bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  /* [main-thread] */
  bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  /* [main-thread] */
  bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

CLAP_ABI_PIN_SIZE(clap_posix_fd_flags_t, 4);
CLAP_ABI_PIN_SIZE(clap_plugin_posix_fd_support_t, 8);
CLAP_ABI_PIN_SIZE(clap_host_posix_fd_support_t, 24);
CLAP_ABI_PIN_OFFSET(clap_host_posix_fd_support_t, modify_fd, 8);
CLAP_ABI_PIN_OFFSET(clap_host_posix_fd_support_t, unregister_fd, 16);

CLAP_EXTERN_C_END
