// Files a stand-in's test writes: the stand-in's description, or a file it
// serves.
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

inline void write_file(const std::string &name, const std::string &text)
{
    FILE *f = fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}
