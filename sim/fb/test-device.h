// A framebuffer device for the framebuffer stand-in's tests: described to the
// stand-in (ZYN_FB_SIM) with its memory file, and a plain file of two pages
// beside it, the second page starting with 'b'. All of it in a folder of its
// own, gone with the object.
#pragma once

#include "test-files.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

struct TestDevice {
    TestFolder folder{ "fb-test" };
    std::string description = folder.path + "/fb0.txt", path = folder.path + "/fb0",
                memory = folder.path + "/fb0.memory", other = folder.path + "/other";

    // settings: the description's lines after the device and its memory.
    explicit TestDevice(const std::string &settings)
    {
        write_file(description, "device " + path + "\nmemory " + memory + "\n" + settings);
        std::string pages(2 * page(), 'a');
        pages[page()] = 'b';
        write_file(other, pages);
        setenv("ZYN_FB_SIM", description.c_str(), 1);
    }

    static long page() { return sysconf(_SC_PAGESIZE); }
};
