/* Byte streams the host hands over for state save and load. */
#pragma once

#include "clap_abi/version.h"

CLAP_EXTERN_C_BEGIN

typedef struct clap_istream {
  void* ctx;
  /* [main-thread] Inside state load. Bytes read, 0 at the end, negative on error. */
  int64_t(CLAP_ABI* read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
  void* ctx;
  /* [main-thread] Inside state save. Bytes written, negative on error. */
  int64_t(CLAP_ABI* write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

CLAP_ABI_PIN_SIZE(clap_istream_t, 16);
CLAP_ABI_PIN_OFFSET(clap_istream_t, read, 8);
CLAP_ABI_PIN_SIZE(clap_ostream_t, 16);
CLAP_ABI_PIN_OFFSET(clap_ostream_t, write, 8);

CLAP_EXTERN_C_END
