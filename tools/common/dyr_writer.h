// The DYR writer lives with the file format (format/dyr_writer.h); the demo
// generator and the tests' fixtures reach it by this name too.
#pragma once

#include "format/dyr_writer.h"
