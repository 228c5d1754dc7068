/*
 * Reads and writes the receiver's tuner_used entry and finds out which other process has a
 * frontend open. The search walks the numeric directories of /proc and compares the targets of
 * their fd links with the frontend's device path. Every descriptor and directory opened here is
 * closed again before the function returns, except the stream that driver_open_text hands to its
 * caller.
 */
#include "driver-files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend.h"

static const char kTunerUsedPath[] = "/proc/stb/parameters/tuner_used";

FILE *driver_open_text(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, "r");
    // A failed fdopen leaves the descriptor with this function; after success fclose closes both.
    if (!file)
        close(fd);
    return file;
}

int readTunerUsed()
{
    FILE *file = driver_open_text(kTunerUsedPath);
    if (!file)
        return -1;
    int value;
    if (fscanf(file, "%d", &value) != 1)
        value = -1;
    fclose(file);
    return value;
}

int writeTunerUsed(int v)
{
    int fd = open(kTunerUsedPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // v must be 0 to 9 to give a digit: 2 goes out as "2" and a newline.
    const char text[2] = {static_cast<char>('0' + v), '\n'};
    ssize_t written = write(fd, text, sizeof text);
    close(fd);
    return written == static_cast<ssize_t>(sizeof text) ? 0 : -1;
}

static bool allDigits(const char *name)
{
    if (!*name)
        return false;
    for (; *name; name++) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// Processes that end while being read simply fail to open or read and are
// skipped.
static bool holdsPath(const char *pidName, const char *path)
{
    char fdDir[sizeof "/proc//fd" + 64];
    snprintf(fdDir, sizeof fdDir, "/proc/%.64s/fd", pidName);
    DIR *dir = opendir(fdDir);
    if (!dir)
        return false;
    bool found = false;
    while (dirent *entry = readdir(dir)) {
        char link[sizeof fdDir + 300];
        snprintf(link, sizeof link, "%.300s/%.64s", fdDir, entry->d_name);
        char target[256];
        // readlink adds no terminator, so one byte is kept free for it.
        ssize_t length = readlink(link, target, sizeof target - 1);
        if (length < 0)
            continue;
        target[length] = '\0';
        if (strcmp(target, path) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

pid_t findFrontendHolder(uint32_t tuner)
{
    char path[kPathMax];
    frontend_path(tuner, path);
    DIR *proc = opendir("/proc");
    if (!proc)
        return 0;
    pid_t self = getpid();
    pid_t holder = 0;
    while (dirent *entry = readdir(proc)) {
        if (!allDigits(entry->d_name))
            continue;
        pid_t pid = static_cast<pid_t>(strtol(entry->d_name, nullptr, 10));
        // This process may have the frontend open itself, and that is not a foreign holder.
        if (pid == self)
            continue;
        if (holdsPath(entry->d_name, path)) {
            holder = pid;
            break;
        }
    }
    closedir(proc);
    return holder;
}
