// A scan from the lock file to the final line: the main thread's part while
// the scan thread works.
#pragma once

// Runs the scan that the mode choice allowed (reason as mode_choose gave it)
// and returns the exit code.
int run_scan(const char *reason);
