/* Compiles every declaration as C, so the layout checks run for C callers too. */
#include "clap_abi/clap_abi.h"

int clap_abi_c_compile_check(void) { return (int)sizeof(clap_plugin_t); }
