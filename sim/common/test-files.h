// Files a stand-in's test writes: the stand-in's description, or a file it
// serves, in a folder of the test's own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

inline void write_file(const std::string &name, const std::string &text)
{
    FILE *f = fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// A new folder under /tmp, gone with everything in it when the object goes.
struct TestFolder {
    std::string path;

    explicit TestFolder(const std::string &prefix)
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        path = mkdtemp(pattern.data());
    }
    TestFolder(const TestFolder &) = delete;
    TestFolder &operator=(const TestFolder &) = delete;

    ~TestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
