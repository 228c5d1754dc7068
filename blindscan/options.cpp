/*
 * Turns the argument list into ScanSettings in one pass from left to right. options_parse tries
 * flags and options with a syntax of their own first, then looks the name up in the numeric table
 * and the pause table; a name found nowhere is rejected. Helpers check a complete value before
 * they store it, but options accepted earlier stay in the settings when a later one is rejected.
 * Checks that compare two options run after the loop, so the order in which those two were given
 * does not matter.
 */
#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "frequency.h"

namespace {

// Bounds are inclusive and compared as unsigned, so a negative argument wraps to a huge number and
// falls above max: -1 becomes 4294967295.
struct NumericOption {
    const char *name;
    uint32_t min, max;
    void (*store)(ScanSettings &, uint32_t);
};

// Numeric options with their accepted ranges, all failing with "argument-gresit".
const NumericOption kNumericOptions[] = {
    {"--tuner", 0, 7, [](ScanSettings &s, uint32_t v) { s.tuner = v; }},
    {"--lo-jos", 1, 29999, [](ScanSettings &s, uint32_t v) { s.loLowMhz = v; }},
    {"--lo-sus", 1, 29999, [](ScanSettings &s, uint32_t v) { s.loHighMhz = v; }},
    {"--felie", 0, 1200000, [](ScanSettings &s, uint32_t v) { s.sliceKhz = v; }},
    {"--timp-max", 1, 86399, [](ScanSettings &s, uint32_t v) { s.timeLimitS = v; }},
    {"--rata-min", 1, 45000, [](ScanSettings &s, uint32_t v) { s.minSymbolRate = v; }},
    {"--asteapta-frontend", 0, 599, [](ScanSettings &s, uint32_t v) { s.frontendWaitS = v; }},
    {"--pasi-ms", 50, 2000, [](ScanSettings &s, uint32_t v) { s.lockWaitMs = v; }},
    {"--diseqc-port", 0, 3, [](ScanSettings &s, uint32_t v) { s.diseqcPort = static_cast<int32_t>(v); }},
    {"--diseqc-octet", 240, 255, [](ScanSettings &s, uint32_t v) { s.diseqcCommitted = static_cast<int32_t>(v); }},
    {"--diseqc-necomis", 240, 255, [](ScanSettings &s, uint32_t v) { s.diseqcUncommitted = static_cast<int32_t>(v); }},
    {"--diseqc-repetari", 0, 3, [](ScanSettings &s, uint32_t v) { s.diseqcRepeats = v; }},
};

// In the order of DiseqcPause.
const char *const kPauseOptions[kPauseCount] = {
    "--diseqc-pauza-intre-comenzi",    "--diseqc-pauza-dupa-comanda",  "--diseqc-pauza-dupa-toneburst",
    "--diseqc-pauza-inainte-secventa", "--diseqc-pauza-dupa-tensiune", "--diseqc-pauza-dupa-alimentare",
    "--diseqc-pauza-dupa-reset",       "--diseqc-pauza-dupa-pornire",  "--diseqc-pauza-dupa-ton-oprit",
    "--diseqc-pauza-dupa-ton",
};
constexpr uint32_t kPauseMaxMs = 9999;

// Indexed by DiseqcOrder, since setOrder stores the index itself: "tcu" at 3 is kOrderTCU.
const char *const kOrderNames[kOrderCount] = {"ct", "tc", "cut", "tcu", "uct", "tuc"};

// "H", "V", "L" or "R" in either case.
bool polarisationIndex(char letter, uint32_t *index)
{
    // Stops at 4 so that the string's own terminating zero cannot match an empty letter.
    for (uint32_t i = 0; i < 4; i++) {
        char upper = kPolarisationLetters[i];
        if (letter == upper || letter == upper - 'A' + 'a') {
            *index = i;
            return true;
        }
    }
    return false;
}

// Blanks, then at least one decimal digit; no sign; false past 32 bits.
bool readDecimal(const char *&p, uint32_t *out)
{
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        // Checked after each digit, so value is at most UINT32_MAX before the next multiplication
        // and the 64-bit sum cannot overflow.
        if (value > UINT32_MAX)
            return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// L,B,S,E
bool addPass(ScanSettings &s, const char *value)
{
    if (s.passCount >= kMaxPasses || !value || !value[0] || value[1] != ',')
        return false;
    // Filled locally and appended at the end, so a rejected value leaves the pass list and its
    // count as they were.
    ScanPass pass = {};
    const char *p = value + 2;
    // Each step runs only if the one before succeeded, so nothing is read beyond the terminating
    // zero: "H,0,950000" fails at the missing third comma and endKhz is not tried.
    if (!readDecimal(p, &pass.band) || *p++ != ',' || !readDecimal(p, &pass.startKhz) || *p++ != ',' ||
        !readDecimal(p, &pass.endKhz) || *p != '\0')
        return false;
    if (!polarisationIndex(value[0], &pass.polarisation) || pass.band > 1 || pass.startKhz < 950000 ||
        pass.endKhz > 2150000 || pass.startKhz >= pass.endKhz)
        return false;
    pass.letter = kPolarisationLetters[pass.polarisation];
    s.passes[s.passCount++] = pass;
    return true;
}

// F,S,P
bool addKnown(ScanSettings &s, const char *value)
{
    if (!value || s.knownCount >= kMaxKnown)
        return false;
    KnownTransponder known = {};
    const char *p = value;
    // After the second comma exactly one character may follow, so p[1] must be the end; p[0] is
    // tested first because an empty rest has no p[1].
    if (!readDecimal(p, &known.frequencyKhz) || *p++ != ',' || !readDecimal(p, &known.symbolRate) || *p++ != ',' ||
        !p[0] || p[1] != '\0')
        return false;
    if (!polarisationIndex(p[0], &known.polarisation) || known.frequencyKhz < 1000000 ||
        known.frequencyKhz > 30000000 || known.symbolRate < 100 || known.symbolRate > 70000)
        return false;
    s.known[s.knownCount++] = known;
    return true;
}

// r1,r2,... with at most one trailing comma.
bool setRates(ScanSettings &s, const char *value)
{
    if (!value || !*value)
        return false;
    uint32_t rates[kMaxSymbolRates];
    int32_t count = 0;
    for (const char *p = value; *p;) {
        // Tested before a further rate is read, so 64 rates with a trailing comma still pass: the
        // loop ends at the zero first.
        if (count == kMaxSymbolRates)
            return false;
        char *end;
        errno = 0;
        long long rate = strtoll(p, &end, 10);
        // end == p catches a missing number, as between the commas of "27000,,1000".
        if (end == p || errno == ERANGE || rate < 500 || rate > 45000)
            return false;
        rates[count++] = static_cast<uint32_t>(rate);
        p = end;
        if (*p == ',')
            p++;
        else if (*p)
            return false;
    }
    // Copied only once the entire list is good; a later --rate replaces the earlier list, or the
    // defaults, instead of adding to it.
    memcpy(s.symbolRates, rates, sizeof rates[0] * count);
    s.symbolRateCount = count;
    return true;
}

bool setOrder(ScanSettings &s, const char *value)
{
    for (int i = 0; value && i < kOrderCount; i++) {
        if (strcmp(value, kOrderNames[i]) == 0) {
            s.diseqcOrder = i;
            return true;
        }
    }
    return false;
}

OptionsResult rejected(const char *word)
{
    return {OptionsOutcome::Rejected, word};
}

}  // namespace

int parseUnsigned(const char *text, uint32_t *result)
{
    if (!text || !*text)
        return -1;
    char *end;
    errno = 0;
    // Base 0 picks the radix from the prefix, so "010" is 8, while "08" stops at the 8 and fails
    // the *end test.
    long long value = strtoll(text, &end, 0);
    if (end == text || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return -1;
    *result = static_cast<uint32_t>(value);
    return 0;
}

OptionsResult options_parse(int argc, const char *const *argv, ScanSettings &s)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // A value option takes the next argument, whatever it looks like.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto is = [arg](const char *name) { return strcmp(arg, name) == 0; };

        // Ends the parse at once: later arguments are not looked at and the checks after the loop
        // are skipped.
        if (is("--versiune"))
            return {OptionsOutcome::ShowVersion, nullptr};
        if (is("--sonda")) {
            s.probeOnly = true;
            continue;
        }
        if (is("--pasi")) {
            s.forceSteps = true;
            continue;
        }
        if (is("--diseqc-secventa-dubla")) {
            s.diseqcDouble = true;
            continue;
        }
        if (is("--trecere")) {
            if (!addPass(s, value))
                return rejected("trecere-gresita");
            // Steps over the value; the loop's own i++ then moves to the next option.
            i++;
            continue;
        }
        if (is("--cunoscut")) {
            if (!addKnown(s, value))
                return rejected("cunoscut-gresit");
            i++;
            continue;
        }
        if (is("--rate")) {
            if (!setRates(s, value))
                return rejected("rate-gresite");
            i++;
            continue;
        }
        if (is("--lib")) {
            if (!value)
                return rejected("argument-gresit");
            // Only the pointer is kept, so the argument strings must outlive the settings.
            s.libraryPath = value;
            i++;
            continue;
        }
        if (is("--toneburst")) {
            if (!value || (strcmp(value, "A") != 0 && strcmp(value, "B") != 0))
                return rejected("argument-gresit");
            s.toneBurst = value[0] == 'A' ? 0 : 1;
            i++;
            continue;
        }
        if (is("--diseqc-ordine")) {
            if (!setOrder(s, value))
                return rejected("argument-gresit");
            i++;
            continue;
        }

        bool known = false;
        uint32_t number;
        for (const NumericOption &option : kNumericOptions) {
            if (!is(option.name))
                continue;
            // A missing value arrives as nullptr, which parseUnsigned refuses, so number is read
            // only after it was set.
            if (parseUnsigned(value, &number) != 0 || number < option.min || number > option.max)
                return rejected("argument-gresit");
            option.store(s, number);
            known = true;
        }
        for (int pause = 0; pause < kPauseCount && !known; pause++) {
            if (!is(kPauseOptions[pause]))
                continue;
            if (parseUnsigned(value, &number) != 0 || number > kPauseMaxMs)
                return rejected("argument-gresit");
            s.timing.pauseMs[pause] = number;
            known = true;
        }
        if (!known)
            return rejected("argument-gresit");
        i++;
    }

    // -1 means not given, so port 0 counts as given.
    if (s.diseqcPort >= 0 && s.diseqcCommitted >= 0)
        return rejected("diseqc-dublu");
    // Both oscillators must lie on the same side of kKuBandFromKhz. The products fit 32 bits, as
    // the options allow at most 29999 MHz.
    if ((s.loLowMhz * 1000 < kKuBandFromKhz) != (s.loHighMhz * 1000 < kKuBandFromKhz))
        return rejected("lo-amestecat");
    return {OptionsOutcome::Accepted, nullptr};
}
