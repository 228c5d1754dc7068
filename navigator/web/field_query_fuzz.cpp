// The page's answer to the field query runs in the page's own world, so a
// page can answer anything: whatever it says, the host gets at most one
// well-formed line, and never a password's value.
// Input: the answer text; the first byte says whether "SCRIS fara-camp" is
// asked for.

#include "host/host-messages.h"
#include "web/focused-field.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <glib.h>

namespace {

int lines;

void check_line(const char *message)
{
    lines++;
    if (strcmp(message, "SCRIS fara-camp") == 0)
        return;
    char kind[16], value[32768];
    if (strncmp(message, "CERERE tastatura ", 17) != 0 || strlen(message) > 17 + 15 + 1 + 22000
        || sscanf(message + 17, "%15s %32767s", kind, value) != 2)
        __builtin_trap();
    static const char *const kinds[] = { "text", "parola", "numar", "zona" };
    bool known = false;
    for (const char *k : kinds)
        known = known || strcmp(kind, k) == 0;
    if (!known || (strcmp(kind, "parola") == 0 && strcmp(value, "-") != 0))
        __builtin_trap();
    for (const char *p = message; *p; p++)
        if (static_cast<unsigned char>(*p) <= ' ' && *p != ' ')
            __builtin_trap();
}

const host_message_io message_io = { check_line };

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    host_messages_set_io(&message_io);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string answer(reinterpret_cast<const char *>(data + 1), size - 1);
    lines = 0;
    answer_field_query(answer.data(), data[0] & 1);
    if (lines > 1)
        __builtin_trap();
    return 0;
}
