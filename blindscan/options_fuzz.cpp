// The command-line parser on any argument list: the input's bytes split at
// zero bytes make the arguments after the program name.

#include "options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> words{"zyn-blindscan"};
    words.emplace_back();
    for (size_t i = 0; i < size && words.size() < 256; i++) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    std::vector<const char *> argv;
    for (const std::string &w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);

    ScanSettings settings{};
    OptionsResult result = options_parse(static_cast<int>(words.size()), argv.data(), settings);
    if (result.outcome == OptionsOutcome::Rejected && !result.errorWord)
        __builtin_trap();
    if (settings.passCount > kMaxPasses)
        __builtin_trap();
    uint32_t value;
    (void)parseUnsigned(words.back().c_str(), &value);
    return 0;
}
