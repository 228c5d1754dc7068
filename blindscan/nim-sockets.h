// The NIM name of a tuner socket, from "/proc/bus/nim_sockets".
#pragma once

#include <cstdint>
#include <cstdio>

#include "scan-context.h"

// Reads the file up to the first "Name:" line of the tuner's socket block;
// true with the name (at most 47 characters) when there is one.
bool nim_read_name(FILE *file, uint32_t tuner, char (&name)[kNimNameMax + 1]);
