/*
 * Turns the text of the driver's tuner list into a TunerLine and looks for a board profile that
 * equals it. The file reader hands one line after another to the parser until one is accepted for
 * the wanted tuner. The profile lookup is a separate step for the caller, and a usable line may
 * still match no profile. No state is kept between calls.
 */
#include "board-profile.h"

#include <cstring>

#include "options.h"

// The boards with an AV2018 tuner whose library set-up is known; the
// attribute values are the library's own.
static const BoardProfile kBoardProfiles[] = {
    {0, 2, 0xC8, 0xC4, "AV2018", 0x1D, 0x11C, 3, 0x22},
    {1, 1, 0xC8, 0xC4, "AV2018", 0x1D, 0x11C, 3, 0x1D},
};

static bool isHexToken(const char *token)
{
    return token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
}

bool board_parse_tuner_line(const char *text, uint32_t tuner, TunerLine *out)
{
    constexpr int kMaxTokens = 32;
    char line[512];
    snprintf(line, sizeof line, "%s", text);
    char *tokens[kMaxTokens];
    int count = 0;
    char *save = nullptr;
    for (char *token = strtok_r(line, " \t\r\n", &save); token && count < kMaxTokens;
         token = strtok_r(nullptr, " \t\r\n", &save))
        tokens[count++] = token;
    // The shortest usable line has seven leading tokens, then a hex value, one name token and
    // another hex value.
    if (count < 10)
        return false;

    size_t firstLength = strlen(tokens[0]);
    if (firstLength < 2 || tokens[0][firstLength - 1] != ':')
        return false;
    // The colon is cut off so that only the number itself is left to parse.
    tokens[0][firstLength - 1] = '\0';
    uint32_t number;
    if (parseUnsigned(tokens[0], &number) != 0 || number != tuner)
        return false;

    // The outermost hex tokens bracket the chip name, so their indexes must differ by at least 2:
    // with 0xC8 at 7 and 0xC4 at 9, token 8 is the name.
    int first = -1, last = -1;
    for (int i = 7; i < count; i++) {
        if (isHexToken(tokens[i])) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0 || last - first < 2)
        return false;

    TunerLine result = {};
    if (parseUnsigned(tokens[2], &result.procValue) != 0 || parseUnsigned(tokens[first], &result.firstHex) != 0 ||
        parseUnsigned(tokens[last], &result.lastHex) != 0)
        return false;
    size_t length = 0;
    for (int i = first + 1; i < last; i++) {
        length += snprintf(result.chipName + length, sizeof result.chipName - length, "%s%s", i > first + 1 ? "_" : "",
                           tokens[i]);
        // snprintf returns the length it wanted to write, which can exceed the space left.
        // Stopping here keeps the next size subtraction from wrapping around.
        if (length >= kChipNameMax) {
            result.chipName[kChipNameMax] = '\0';
            break;
        }
    }
    *out = result;
    return true;
}

bool board_read_tuner_line(FILE *file, uint32_t tuner, TunerLine *out)
{
    // 511 characters at a time: the rest of a longer line reads as a line of its own.
    char line[512];
    while (fgets(line, sizeof line, file)) {
        if (board_parse_tuner_line(line, tuner, out))
            return true;
    }
    return false;
}

const BoardProfile *board_match_profile(uint32_t tuner, const TunerLine &line)
{
    for (const BoardProfile &profile : kBoardProfiles) {
        if (profile.tuner == tuner && profile.procValue == line.procValue && profile.firstHex == line.firstHex &&
            profile.lastHex == line.lastHex && strcmp(profile.chipName, line.chipName) == 0)
            return &profile;
    }
    return nullptr;
}
