// Unit tests that write files: a folder of their own under /tmp, removed
// with what is in it, and a file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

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
