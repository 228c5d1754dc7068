// The JIT crash counter kept across runs in the host's configuration folder:
// one digit, optionally a second, then a newline.
#pragma once

extern const char *const jit_crash_file_path;

struct jit_crash_counts {
    int first;  // web-process crashes with the JIT on under processor drawing, 0..2
    int second; // read like the first; kept when the first is rewritten
};

// Running as root: creates the file when missing and makes it mode 0666, so
// that it stays writable after the privilege drop. Opening fails silently; a
// failed mode change sends "JIT-REZERVA drepturi %d".
void prepare_jit_crash_file(const char *path = jit_crash_file_path);

// Both counts 0 when the file is missing, unreadable, empty or not a
// regular file.
jit_crash_counts read_jit_crash_file(const char *path = jit_crash_file_path);

// Rewrites the file with both counts (the second only when not 0) and
// syncs it; a failure sends "JIT-REZERVA nescris %d". Never follows a link
// and writes only into a regular file.
void write_jit_crash_file(int first, int second, const char *path = jit_crash_file_path);
