// The receiver driver's files that run control and the scan modes share.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// Opens a driver's text file for reading; nullptr when it is not there.
FILE *driver_open_text(const char *path);

// The integer in "/proc/stb/parameters/tuner_used", or -1.
int readTunerUsed();

// Writes the digit v and a newline; 0 when both bytes went out, else -1.
int writeTunerUsed(int v);

// Process id of another process that has the tuner's frontend open, or 0.
pid_t findFrontendHolder(uint32_t tuner);
