// The log's file calls of the headless program on POSIX.
#pragma once

#include "posix/file_sync_posix.h"

using CliFileSync = PosixFileSync;
