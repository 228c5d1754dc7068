/*
 * Feeds hand-written driver text to the tuner line parser, the profile lookup and the NIM socket
 * reader, and checks what comes back. Single lines go straight to the parser as strings. The
 * readers get a temporary file instead, since the splitting of long lines and the search for a
 * socket's block only show there. One sample line that matches a built-in profile serves several
 * tests, and many rejected lines are variations of it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board-profile.h"
#include "nim-sockets.h"

namespace {

// A FILE over a text, as the driver's files are read.
FILE *textFile(const std::string &text)
{
    // The temporary file vanishes when the test closes it. The rewind is needed both to start at
    // the first character and to switch the stream from writing to reading.
    FILE *file = tmpfile();
    fputs(text.c_str(), file);
    rewind(file);
    return file;
}

// Token 2 is the value 2, tokens 7 and 9 are the hex values and token 8 is the name; the trailing
// "e" is ignored.
const char kAv2018Line[] = "0: DVB-S2 2 a b c d 0xC8 AV2018 0xC4 e\n";

}  // namespace

TEST(ProcMspTuner, ReadsTheTunersLine)
{
    TunerLine line;
    ASSERT_TRUE(board_parse_tuner_line(kAv2018Line, 0, &line));
    EXPECT_EQ(line.procValue, 2u);
    EXPECT_EQ(line.firstHex, 0xC8u);
    EXPECT_EQ(line.lastHex, 0xC4u);
    EXPECT_STREQ(line.chipName, "AV2018");
    const BoardProfile *profile = board_match_profile(0, line);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->attrValue4, 0x22u);

    // Exactly ten tokens, with a tab, a CRLF ending and both spellings of the hex prefix, must
    // still give the second profile.
    ASSERT_TRUE(board_parse_tuner_line("1:\tx 1 a b c d 0xc8 AV2018 0Xc4\r\n", 1, &line));
    profile = board_match_profile(1, line);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->attrValue4, 0x1Du);
}

TEST(ProcMspTuner, LinesThatAreSkippedOrMatchNoProfile)
{
    // A line can be usable and still match no profile. With a third hex token at the end, the last
    // one closes the name, so the middle 0xC4 becomes part of it.
    struct Case {
        const char *line;
        uint32_t tuner;
        bool usable;
        bool matches;
        const char *chip;
    } cases[] = {
        {kAv2018Line, 1, false, false, ""},                                    // another tuner
        {"0 DVB-S2 2 a b c d 0xC8 AV2018 0xC4 e", 0, false, false, ""},        // no colon
        {": DVB-S2 2 a b c d 0xC8 AV2018 0xC4 e", 0, false, false, ""},        // colon only
        {"0: DVB-S2 2 a b c 0xC8 AV2018 0xC4", 0, false, false, ""},           // nine tokens
        {"0: DVB-S2 2 a b c 0xC8 d AV2018 0xC4", 0, false, false, ""},         // hex before the 8th token only
        {"0: DVB-S2 2 a b c d 0xC8 0xC4 e f", 0, false, false, ""},            // nothing between
        {"0: DVB-S2 x a b c d 0xC8 AV2018 0xC4 e", 0, false, false, ""},       // third token no number
        {"0: DVB-S2 2 a b c d e 0xC8 AV2018 0xZZ", 0, false, false, ""},       // last hex unreadable
        {"00: DVB-S2 2 a b c d 0xC8 AV2018 0xC4 e", 0, true, true, "AV2018"},  // octal zero
        {"0: DVB-S2 1 a b c d 0xC8 AV2018 0xC4 e", 0, true, false, "AV2018"},
        {"0: DVB-S2 2 a b c d 0xC8 AV 2018 0xC4", 0, true, false, "AV_2018"},
        {"0: DVB-S2 2 a b c d 0xC8 AV2018 0xC4 0xC4", 0, true, false, "AV2018_0xC4"},
        {"0: DVB-S2 -1 a b c d 0xC8 AV2018 0xC4", 0, true, false, "AV2018"},
    };
    for (const Case &c : cases) {
        TunerLine line = {};
        bool usable = board_parse_tuner_line(c.line, c.tuner, &line);
        EXPECT_EQ(usable, c.usable) << c.line;
        // The name and the match mean something only for an accepted line, as a rejected one
        // leaves the output untouched.
        if (usable) {
            EXPECT_STREQ(line.chipName, c.chip) << c.line;
            EXPECT_EQ(board_match_profile(c.tuner, line) != nullptr, c.matches) << c.line;
        }
    }
}

TEST(ProcMspTuner, ChipNameIsCutAt47Characters)
{
    // The first eight words take 8 * 5 characters and 7 underscores, 47 in all, so the name ends
    // right after "word7" and the later words are dropped.
    std::string words;
    for (int i = 0; i < 12; i++)
        words += " word" + std::to_string(i);
    TunerLine line;
    ASSERT_TRUE(board_parse_tuner_line(("0: a 2 b c d e 0x1" + words + " 0x2").c_str(), 0, &line));
    EXPECT_EQ(std::string(line.chipName),
              std::string("word0_word1_word2_word3_word4_word5_word6_word7_word8_word9_word10_word11").substr(0, 47));
}

TEST(ProcMspTuner, FirstUsableLineWinsAndLongLinesSplit)
{
    // This line has 604 characters and is read as 511 and then 93, neither piece having enough
    // tokens. The line with value 1 then wins over the sample line with value 2 after it.
    std::string longLine = "0: " + std::string(600, 'x') + "\n";
    FILE *file = textFile("Tuner list\n" + longLine + "0 no colon 2 a b c d 0xC8 AV2018 0xC4 e\n" +
                          "0: DVB-S2 1 a b c d 0xC8 AV2018 0xC4 e\n" + kAv2018Line);
    TunerLine line;
    ASSERT_TRUE(board_read_tuner_line(file, 0, &line));
    EXPECT_EQ(line.procValue, 1u);
    fclose(file);

    // The rest of an over-long line is read as a line of its own.
    file = textFile(std::string(511, 'y') + kAv2018Line);
    // The 511 leading characters fill the first read completely, so the second one starts exactly
    // at "0:".
    ASSERT_TRUE(board_read_tuner_line(file, 0, &line));
    EXPECT_EQ(line.procValue, 2u);
    fclose(file);

    file = textFile("");
    EXPECT_FALSE(board_read_tuner_line(file, 0, &line));
    fclose(file);
}

TEST(NimSockets, NameOfTheTunersBlock)
{
    // A name ahead of the first socket belongs to none. The header without spaces still counts as
    // socket 2, but the indented one does not open socket 3.
    const char text[] =
        "Name: before any socket\n"
        "NIM Socket 0:\n"
        "\tType: DVB-S2\n"
        "\tName: \t Vendor AVL62X1 (internal)\r\n"
        "NIM Socket 1:\n"
        "\tName: Si2166-B\n"
        "NIMSocket2:\n"
        "\tName: two\n"
        "  NIM Socket 3:\n"
        "\tName: still two\n";
    struct Case {
        uint32_t tuner;
        bool found;
        const char *name;
    } cases[] = {
        {0, true, "Vendor AVL62X1 (internal)"}, {1, true, "Si2166-B"}, {2, true, "two"}, {3, false, ""}, {4, false, ""},
    };
    // Each case gets a new file, so its search starts at the first line.
    for (const Case &c : cases) {
        FILE *file = textFile(text);
        char name[kNimNameMax + 1] = "unchanged";
        EXPECT_EQ(nim_read_name(file, c.tuner, name), c.found) << c.tuner;
        if (c.found) {
            EXPECT_STREQ(name, c.name) << c.tuner;
        }
        fclose(file);
    }

    // The name line works without a tab too, and 60 characters are cut to 47.
    FILE *file = textFile("NIM Socket 0:\nName: " + std::string(60, 'n') + "\n");
    char name[kNimNameMax + 1];
    ASSERT_TRUE(nim_read_name(file, 0, name));
    EXPECT_EQ(std::string(name), std::string(47, 'n'));
    fclose(file);
}
