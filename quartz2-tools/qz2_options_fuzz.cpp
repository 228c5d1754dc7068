// Both tools' option parsers on any argument list: the input's bytes split at
// zero bytes make the arguments after the program name.

#include "qz2-tool.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> words{ "zelmar_quartz2" };
    words.emplace_back();
    for (size_t i = 0; i < size && words.size() < 64; i++) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    std::vector<const char *> argv;
    for (const std::string &w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    qz2_cable_options cable = qz2_parse_cable_options(argc, argv.data());
    // The window always holds the default rates: the tool would otherwise
    // search with an empty window.
    if (cable.sr_low > 6875000 || cable.sr_high < 6900000 || cable.sr_low > cable.sr_high)
        __builtin_trap();
    (void)qz2_parse_terrestrial_options(argc, argv.data());
    return 0;
}
