#!/bin/sh
# Writes what a launched program sees into the FIFO named by LAUNCH_REPORT: its arguments one
# per line, where its standard streams lead, its session, and whether the launching process's
# descriptor LAUNCH_HOST_FD reached it.
self=/proc/$$
stdin=$(readlink "$self/fd/0")
stdout=$(readlink "$self/fd/1")
stderr=$(readlink "$self/fd/2")
sid=$(cut -d' ' -f6 "$self/stat")
if [ -e "$self/fd/$LAUNCH_HOST_FD" ]; then host_fd=open; else host_fd=closed; fi
{
  printf 'args=%s\n' "$#"
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  printf 'stdin=%s\nstdout=%s\nstderr=%s\nsid=%s\nhost_fd=%s\n' \
    "$stdin" "$stdout" "$stderr" "$sid" "$host_fd"
} > "$LAUNCH_REPORT"
