/*
 * Scans the socket listing line by line, using the block headers to tell which tuner the following
 * lines belong to, and copies that tuner's name out.
 */
#include "nim-sockets.h"

#include <cstring>

bool nim_read_name(FILE *file, uint32_t tuner, char (&name)[kNimNameMax + 1])
{
    char line[256];
    bool inBlock = false;
    while (fgets(line, sizeof line, file)) {
        long socket;
        // "NIM Socket %ld:" up to the number starts a block; the colon is not checked.
        if (sscanf(line, "NIM Socket %ld", &socket) == 1) {
            inBlock = socket == static_cast<long>(tuner);
            continue;
        }
        if (!inBlock)
            continue;
        const char *at = strstr(line, "Name:");
        if (!at)
            continue;
        at += strlen("Name:");
        at += strspn(at, " \t");
        size_t length = strcspn(at, "\r\n");
        if (length > kNimNameMax)
            length = kNimNameMax;
        // A longer name is cut to 47 characters, which leaves room for the terminating zero; on
        // false the buffer is untouched.
        memcpy(name, at, length);
        name[length] = '\0';
        return true;
    }
    return false;
}
