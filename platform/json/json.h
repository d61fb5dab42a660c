// The project's one JSON reader and writer: value model, parser, writer and record readers.
#pragma once

#include "json/error.h"
#include "json/parse.h"
#include "json/pull_reader.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
