// Unit tests that write files: a folder of their own under /tmp, removed
// with what is in it, a file's bytes, and whether a name exists.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

struct temp_dir {
    std::string path;
    temp_dir()
    {
        char name[] = "/tmp/zyn-test-XXXXXX";
        path = mkdtemp(name);
    }
    ~temp_dir()
    {
        std::string command = "rm -rf '" + path + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Anything at the path, a dangling link included.
inline bool exists(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}
