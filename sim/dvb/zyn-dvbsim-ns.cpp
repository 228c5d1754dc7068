// Runs a command in a private mount namespace with its own /tmp, so that
// programs with fixed paths there (a lock file) can run side by side.
//
//   zyn-dvbsim-ns [--tmp DIR] [--keep PATH]... [--preload LIB] -- COMMAND ARGS...
//
// /tmp becomes a fresh tmpfs, or DIR when given. Each --keep directory stays
// reachable at its own path inside the new /tmp, and so do, always, the
// working directory, the build tree this launcher belongs to and $ZYN_SOURCE:
// a checkout may itself lie under /tmp. --preload sets LD_PRELOAD
// for COMMAND only, so the stand-in is not loaded into this launcher. Status: COMMAND's own, 125
// when the namespace cannot be set up, 127 when COMMAND cannot be run.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int usage()
{
    fprintf(stderr, "usage: zyn-dvbsim-ns [--tmp DIR] [--keep PATH]... [--preload LIB] -- COMMAND ARGS...\n");
    return 125;
}

int failed(const char *what, const std::string &path)
{
    fprintf(stderr, "zyn-dvbsim-ns: %s %s: %s\n", what, path.c_str(), strerror(errno));
    return 125;
}

bool make_dirs(const std::string &path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) < 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

struct Kept {
    std::string path;
    int fd;
};

// The trees a test, demo or benchmark runs from, when they can be found.
void keep_own_trees(std::vector<std::string> &keep)
{
    char path[4096];
    if (getcwd(path, sizeof path))
        keep.push_back(path);
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        std::string build(path, static_cast<size_t>(n));
        for (int up = 0; up < 2 && build.rfind('/') != std::string::npos; up++)
            build.erase(build.rfind('/'));   // <build>/sim/zyn-dvbsim-ns
        if (!build.empty())
            keep.push_back(build);
    }
    if (const char *source = getenv("ZYN_SOURCE"); source && *source)
        keep.push_back(source);
}

} // namespace

int main(int argc, char **argv)
{
    std::string tmp_dir;
    const char *preload = nullptr;
    std::vector<std::string> keep;
    int i = 1;
    for (; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            i++;
            break;
        }
        if (arg == "--tmp" && i + 1 < argc) {
            tmp_dir = argv[++i];
        } else if (arg == "--keep" && i + 1 < argc) {
            keep.push_back(argv[++i]);
        } else if (arg == "--preload" && i + 1 < argc) {
            preload = argv[++i];
        } else {
            return usage();
        }
    }
    if (i >= argc)
        return usage();
    keep_own_trees(keep);

    if (unshare(CLONE_NEWNS) < 0)
        return failed("cannot unshare", "the mount namespace");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0)
        return failed("cannot make private", "/");
    // The kept folders (and the new /tmp's source) are held before /tmp is
    // covered, and opened inside the new namespace: a mount can only be bound
    // from the caller's own namespace.
    std::vector<Kept> kept;
    for (const std::string &path : keep) {
        char real[4096];
        if (!realpath(path.c_str(), real))
            return failed("cannot find", path);
        int fd = open(real, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return failed("cannot open", path);
        kept.push_back({ real, fd });
    }
    int tmp_fd = -1;
    if (!tmp_dir.empty() && (tmp_fd = open(tmp_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0)
        return failed("cannot open", tmp_dir);

    if (tmp_fd >= 0) {
        std::string source = "/proc/self/fd/" + std::to_string(tmp_fd);
        if (mount(source.c_str(), "/tmp", nullptr, MS_BIND, nullptr) < 0)
            return failed("cannot bind", tmp_dir);
    } else if (mount("zyn-tmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") < 0) {
        return failed("cannot mount tmpfs on", "/tmp");
    }
    for (const Kept &k : kept) {
        if (k.path != "/tmp" && k.path.rfind("/tmp/", 0) != 0)
            continue;   // outside /tmp: still visible
        std::string source = "/proc/self/fd/" + std::to_string(k.fd);
        if (!make_dirs(k.path))
            return failed("cannot create", k.path);
        if (mount(source.c_str(), k.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) < 0)
            return failed("cannot bind", k.path);
    }
    for (const Kept &k : kept)
        close(k.fd);
    if (tmp_fd >= 0)
        close(tmp_fd);

    if (preload && setenv("LD_PRELOAD", preload, 1) < 0)
        return failed("cannot set", "LD_PRELOAD");
    execvp(argv[i], argv + i);
    fprintf(stderr, "zyn-dvbsim-ns: cannot run %s: %s\n", argv[i], strerror(errno));
    return 127;
}
