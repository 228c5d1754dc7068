/*
 * Checks the parser's accepted syntax, bounds and error words by running options_parse on complete
 * command lines. The helper parse builds an argv and starts from default settings, and word
 * reduces the result to one string, so that tables of good and bad arguments need a single
 * comparison. Tests that look at stored values call parse directly and read its settings.
 * parseUnsigned also has a test of its own, since the numeric and pause options take their number
 * rules from it.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "options.h"
#include "test-support.h"

namespace {

struct Parsed {
    OptionsResult result;
    ScanSettings settings;
};

// Settings keep pointers into argv (the "--lib" path), so the arguments outlive the parse.
std::list<std::string> s_arguments;

// Runs the parser on args as they would stand after the program name. Each string is copied into
// s_arguments, whose list nodes stay in place as it grows, so the pointers in argv remain valid
// during and after the call.
Parsed parse(std::vector<std::string> args)
{
    // The parser starts at argv[1], so without this entry it would skip the first argument.
    args.insert(args.begin(), "zyn-blindscan");
    std::vector<const char *> argv;
    for (const std::string &arg : args)
        argv.push_back(s_arguments.emplace_back(arg).c_str());
    Parsed parsed{{}, ScanSettings{}};
    parsed.result = options_parse(static_cast<int>(argv.size()), argv.data(), parsed.settings);
    return parsed;
}

// Gives the error word, or "ok" or "version", neither of which is an error word of the parser.
std::string word(std::vector<std::string> args)
{
    Parsed parsed = parse(std::move(args));
    if (parsed.result.outcome == OptionsOutcome::Accepted)
        return "ok";
    if (parsed.result.outcome == OptionsOutcome::ShowVersion)
        return "version";
    return parsed.result.errorWord;
}

// Used to fill a list up to its limit: the option and its value are repeated as a pair, giving 2 *
// times arguments.
std::vector<std::string> repeated(const std::string &option, const std::string &value, int times)
{
    std::vector<std::string> args;
    for (int i = 0; i < times; i++) {
        args.push_back(option);
        args.push_back(value);
    }
    return args;
}

}  // namespace

// Covers the prefixes, signs and blanks that base 0 accepts and the 32-bit limits on both sides.
// The two extremes pass and the numbers one beyond them fail; "08" and "0x" fail because only
// their leading 0 is read.
TEST(ParseUnsigned, ReadsWholeSigned32BitIntegers)
{
    struct Case {
        const char *text;
        int status;
        uint32_t value;
    } cases[] = {
        {"0x7", 0, 7},
        {"0X1f", 0, 31},
        {"010", 0, 8},
        {"42", 0, 42},
        {"  42", 0, 42},
        {"+5", 0, 5},
        {"-1", 0, 0xFFFFFFFF},
        {"-0", 0, 0},
        {"2147483647", 0, 2147483647},
        {"-2147483648", 0, 0x80000000},
        {"2147483648", -1, 0},
        {"-2147483649", -1, 0},
        {"7x", -1, 0},
        {"", -1, 0},
        {" ", -1, 0},
        {"42 ", -1, 0},
        {"0x", -1, 0},
        {"08", -1, 0},
        {"1.5", -1, 0},
    };
    for (const Case &c : cases) {
        // A marker that is no case's expected value, so a write on failure would show.
        uint32_t value = 12345;
        EXPECT_EQ(parseUnsigned(c.text, &value), c.status) << c.text;
        EXPECT_EQ(value, c.status == 0 ? c.value : 12345u) << c.text;
    }
    uint32_t untouched = 9;
    EXPECT_EQ(parseUnsigned(nullptr, &untouched), -1);
    EXPECT_EQ(untouched, 9u);
}

// The parser returns at the option, so a bad argument counts only when it stands before it.
TEST(Options, VersionEndsTheCommandLineWhereItStands)
{
    EXPECT_EQ(word({"--versiune"}), "version");
    EXPECT_EQ(word({"--tuner", "9", "--versiune"}), "argument-gresit");
    EXPECT_EQ(word({"--versiune", "--tuner", "9"}), "version");
    EXPECT_EQ(word({"--versiune", "--bogus"}), "version");
}

// Many rows sit at a bound or one step beyond it, as 86399 and 86400 do for --timp-max. Others fix
// the syntax: "010" is octal 8 and so above the tuner limit of 7, and names and order words must
// match exactly, case included.
TEST(Options, ErrorWordsOfSingleArguments)
{
    struct Case {
        std::vector<std::string> args;
        const char *word;
    } cases[] = {
        {{}, "ok"},
        {{"--tuner", "0x7"}, "ok"},
        {{"--tuner", "010"}, "argument-gresit"},
        {{"--tuner", "7x"}, "argument-gresit"},
        {{"--tuner", ""}, "argument-gresit"},
        {{"--tuner", "-1"}, "argument-gresit"},
        {{"--pasi-ms"}, "argument-gresit"},
        {{"bogus"}, "argument-gresit"},
        {{"-tuner", "1"}, "argument-gresit"},
        {{"--tuner=1"}, "argument-gresit"},
        {{"--TUNER", "1"}, "argument-gresit"},
        {{"--felie", "0"}, "ok"},
        {{"--felie", "1200001"}, "argument-gresit"},
        {{"--asteapta-frontend", "0"}, "ok"},
        {{"--asteapta-frontend", "600"}, "argument-gresit"},
        {{"--timp-max", "0"}, "argument-gresit"},
        {{"--timp-max", "86400"}, "argument-gresit"},
        {{"--timp-max", "86399"}, "ok"},
        {{"--rata-min", "0"}, "argument-gresit"},
        {{"--rata-min", "45000"}, "ok"},
        {{"--pasi-ms", "49"}, "argument-gresit"},
        {{"--pasi-ms", "2000"}, "ok"},
        {{"--lo-jos", "0"}, "argument-gresit"},
        {{"--lo-sus", "30000"}, "argument-gresit"},
        {{"--lib"}, "argument-gresit"},
        {{"--lib", ""}, "ok"},
        {{"--toneburst", "a"}, "argument-gresit"},
        {{"--toneburst", "AB"}, "argument-gresit"},
        {{"--toneburst", "B"}, "ok"},
        {{"--diseqc-ordine", "CT"}, "argument-gresit"},
        {{"--diseqc-ordine", "tuc"}, "ok"},
        {{"--diseqc-port", "4"}, "argument-gresit"},
        {{"--diseqc-octet", "239"}, "argument-gresit"},
        {{"--diseqc-octet", "0xff"}, "ok"},
        {{"--diseqc-necomis", "256"}, "argument-gresit"},
        {{"--diseqc-repetari", "4"}, "argument-gresit"},
        {{"--diseqc-pauza-dupa-ton", "9999"}, "ok"},
        {{"--diseqc-pauza-dupa-ton", "10000"}, "argument-gresit"},
        {{"--diseqc-pauza-intre-comenzi", "-0"}, "ok"},
        // A value option takes the next argument whatever it looks like.
        {{"--lib", "--sonda"}, "ok"},
        {{"--tuner", "--sonda"}, "argument-gresit"},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &arg : c.args)
            joined += arg + " ";
        EXPECT_EQ(word(c.args), c.word) << joined;
    }
}

// Either letter case and blanks before a number are accepted, and the letter is stored in upper
// case. Indexes follow "HVLR", so R is 3.
TEST(Options, PassValues)
{
    Parsed parsed = parse({"--trecere", "h,0,950000,2150000", "--trecere", "R,1, 1000000, 1100000"});
    ASSERT_EQ(parsed.result.outcome, OptionsOutcome::Accepted);
    ASSERT_EQ(parsed.settings.passCount, 2);
    EXPECT_EQ(parsed.settings.passes[0].polarisation, 0u);
    EXPECT_EQ(parsed.settings.passes[0].letter, 'H');
    EXPECT_EQ(parsed.settings.passes[0].startKhz, 950000u);
    EXPECT_EQ(parsed.settings.passes[0].endKhz, 2150000u);
    EXPECT_EQ(parsed.settings.passes[1].polarisation, 3u);
    EXPECT_EQ(parsed.settings.passes[1].letter, 'R');
    EXPECT_EQ(parsed.settings.passes[1].band, 1u);

    // Between them these have equal or reversed ends, band 2, an unknown letter, a frequency 1 kHz
    // outside the range, a missing or extra part, and a number past 32 bits.
    for (const char *bad :
         {"H,0,1000000,1000000", "H,2,950000,2150000", "X,0,950000,2150000", "H,0,950000,2150000,",
          "H,0,949999,2150000", "H,0,950000,2150001", "H,0,950000", "H0,950000,2150000", "H,0,950000,2150000 ", "",
          "HH,0,950000,2150000", "H,0,1100000,1000000", "H,0,99999999999,2150000"})
        EXPECT_EQ(word({"--trecere", bad}), "trecere-gresita") << bad;
    EXPECT_EQ(word({"--trecere"}), "trecere-gresita");

    // 64 is kMaxPasses. The 65th pass is well formed, so its rejection comes from the full list
    // alone.
    std::vector<std::string> full = repeated("--trecere", "V,1,950000,2150000", 64);
    EXPECT_EQ(word(full), "ok");
    full.push_back("--trecere");
    full.push_back("V,1,950000,2150000");
    EXPECT_EQ(word(full), "trecere-gresita");
}

TEST(Options, KnownTransponderValues)
{
    Parsed parsed = parse({"--cunoscut", "11362000,22000,v"});
    ASSERT_EQ(parsed.result.outcome, OptionsOutcome::Accepted);
    ASSERT_EQ(parsed.settings.knownCount, 1);
    EXPECT_EQ(parsed.settings.known[0].frequencyKhz, 11362000u);
    EXPECT_EQ(parsed.settings.known[0].symbolRate, 22000u);
    EXPECT_EQ(parsed.settings.known[0].polarisation, 1u);

    // Both ends of both ranges are inclusive: 1000000 to 30000000 kHz and rates 100 to 70000.
    EXPECT_EQ(word({"--cunoscut", "1000000,100,L"}), "ok");
    EXPECT_EQ(word({"--cunoscut", "30000000,70000,r"}), "ok");
    for (const char *bad :
         {"11362000,22000,V,", "999999,22000,H", "30000001,22000,H", "11362000,99,H", "11362000,70001,H",
          "11362000,22000,X", "11362000,22000", "11362000,22000,", "", "11362000;22000;H"})
        EXPECT_EQ(word({"--cunoscut", bad}), "cunoscut-gresit") << bad;
    EXPECT_EQ(word({"--cunoscut"}), "cunoscut-gresit");

    // Fills the list to kMaxKnown, 1024, so that one more valid entry must be refused.
    std::vector<std::string> full = repeated("--cunoscut", "11362000,22000,H", 1024);
    EXPECT_EQ(word(full), "ok");
    full.push_back("--cunoscut");
    full.push_back("11362000,22000,H");
    EXPECT_EQ(word(full), "cunoscut-gresit");
}

TEST(Options, RateLists)
{
    Parsed parsed = parse({"--rate", "27000,"});
    ASSERT_EQ(parsed.result.outcome, OptionsOutcome::Accepted);
    EXPECT_EQ(parsed.settings.symbolRateCount, 1);
    EXPECT_EQ(parsed.settings.symbolRates[0], 27000u);

    // Expects 3 rates and not 5, as the second list replaces the first. The leading blank and plus
    // sign are accepted by strtoll.
    parsed = parse({"--rate", "1000,2000", "--rate", " +500,45000,22000"});
    ASSERT_EQ(parsed.settings.symbolRateCount, 3);
    EXPECT_EQ(parsed.settings.symbolRates[0], 500u);
    EXPECT_EQ(parsed.settings.symbolRates[1], 45000u);
    EXPECT_EQ(parsed.settings.symbolRates[2], 22000u);

    ScanSettings defaults;
    EXPECT_EQ(defaults.symbolRateCount, 3);
    EXPECT_EQ(defaults.symbolRates[0], 27000u);
    EXPECT_EQ(defaults.symbolRates[1], 21800u);
    EXPECT_EQ(defaults.symbolRates[2], 29200u);

    // "0x1000" fails because base 10 reads only the 0, which is below 500; the last number
    // overflows strtoll and is caught by ERANGE.
    for (const char *bad : {",27000", "27000,,1000", "27000,,", "499", "45001", "0x1000", "27000 ", "27000;1000", "",
                            ",", "99999999999999999999"})
        EXPECT_EQ(word({"--rate", bad}), "rate-gresite") << bad;
    EXPECT_EQ(word({"--rate"}), "rate-gresite");

    // Makes 64 rates, 1000 to 1063, with a comma after the last. That comma is allowed at the end,
    // but with 2000 after it the list has a 65th rate, one too many.
    std::string list;
    for (int i = 0; i < 64; i++)
        list += std::to_string(1000 + i) + ",";
    EXPECT_EQ(word({"--rate", list}), "ok");
    EXPECT_EQ(word({"--rate", list + "2000"}), "rate-gresite");
}

// Conflicts between options are found once the arguments have been read, with --sonda as without
// it. Port and committed octet exclude each other, while committed and uncommitted octet may go
// together.
TEST(Options, ChecksAfterTheLastArgument)
{
    EXPECT_EQ(word({"--diseqc-port", "1", "--diseqc-octet", "240"}), "diseqc-dublu");
    EXPECT_EQ(word({"--sonda", "--diseqc-port", "1", "--diseqc-octet", "240"}), "diseqc-dublu");
    EXPECT_EQ(word({"--diseqc-octet", "240", "--diseqc-necomis", "241"}), "ok");
    EXPECT_EQ(word({"--lo-jos", "5150", "--lo-sus", "10600"}), "lo-amestecat");
    EXPECT_EQ(word({"--lo-jos", "5150", "--lo-sus", "5750"}), "ok");
    // Adjacent values on either side of the band limit: 7499000 kHz must count as below
    // kKuBandFromKhz and 7500000 kHz as not below.
    EXPECT_EQ(word({"--lo-jos", "7499", "--lo-sus", "7500"}), "lo-amestecat");
    // An argument error comes before both checks.
    EXPECT_EQ(word({"--lo-jos", "5150", "--bogus"}), "argument-gresit");
}

// The values differ from the defaults, so an option that stored nothing would fail here.
// --diseqc-octet is left out because it would conflict with --diseqc-port, and diseqcCommitted
// must therefore still be -1.
TEST(Options, StoresEverySetting)
{
    Parsed parsed = parse({"--sonda",
                           "--pasi",
                           "--tuner",
                           "3",
                           "--lo-jos",
                           "5150",
                           "--lo-sus",
                           "5750",
                           "--felie",
                           "0",
                           "--timp-max",
                           "60",
                           "--rata-min",
                           "500",
                           "--asteapta-frontend",
                           "0",
                           "--lib",
                           "/x/lib.so",
                           "--pasi-ms",
                           "50",
                           "--diseqc-port",
                           "2",
                           "--toneburst",
                           "B",
                           "--diseqc-necomis",
                           "0xF3",
                           "--diseqc-ordine",
                           "tcu",
                           "--diseqc-repetari",
                           "3",
                           "--diseqc-secventa-dubla",
                           "--diseqc-pauza-intre-comenzi",
                           "1",
                           "--diseqc-pauza-dupa-comanda",
                           "2",
                           "--diseqc-pauza-dupa-toneburst",
                           "3",
                           "--diseqc-pauza-inainte-secventa",
                           "4",
                           "--diseqc-pauza-dupa-tensiune",
                           "5",
                           "--diseqc-pauza-dupa-alimentare",
                           "6",
                           "--diseqc-pauza-dupa-reset",
                           "7",
                           "--diseqc-pauza-dupa-pornire",
                           "8",
                           "--diseqc-pauza-dupa-ton-oprit",
                           "9",
                           "--diseqc-pauza-dupa-ton",
                           "10"});
    ASSERT_EQ(parsed.result.outcome, OptionsOutcome::Accepted);
    const ScanSettings &s = parsed.settings;
    EXPECT_TRUE(s.probeOnly);
    EXPECT_TRUE(s.forceSteps);
    EXPECT_EQ(s.tuner, 3u);
    EXPECT_EQ(s.loLowMhz, 5150u);
    EXPECT_EQ(s.loHighMhz, 5750u);
    EXPECT_EQ(s.sliceKhz, 0u);
    EXPECT_EQ(s.timeLimitS, 60u);
    EXPECT_EQ(s.minSymbolRate, 500u);
    EXPECT_EQ(s.frontendWaitS, 0u);
    EXPECT_STREQ(s.libraryPath, "/x/lib.so");
    EXPECT_EQ(s.lockWaitMs, 50u);
    EXPECT_EQ(s.diseqcPort, 2);
    EXPECT_EQ(s.diseqcCommitted, -1);
    EXPECT_EQ(s.toneBurst, 1);
    EXPECT_EQ(s.diseqcUncommitted, 0xF3);
    EXPECT_EQ(s.diseqcOrder, kOrderTCU);
    EXPECT_EQ(s.diseqcRepeats, 3u);
    EXPECT_TRUE(s.diseqcDouble);
    // The command line gives the pauses 1 to 10 in DiseqcPause order, so two swapped names in the
    // option table would show as wrong values at their indexes; --diseqc-pauza-dupa-reset gets 7
    // and belongs at index 6.
    for (int i = 0; i < kPauseCount; i++)
        EXPECT_EQ(s.timing.pauseMs[i], static_cast<uint32_t>(i + 1)) << i;
}
