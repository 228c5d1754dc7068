// The HbbTV key constants (VK_*): the key codes an HbbTV page reads from key
// events. The page's constants and the media keys' DOM events both come from
// this one table.
#pragma once

#include <string_view>

struct hbbtv_key_code {
    const char *name;
    int value;
};

inline constexpr hbbtv_key_code hbbtv_key_codes[] = {
    { "VK_ENTER", 13 },   { "VK_LEFT", 37 },        { "VK_UP", 38 },        { "VK_RIGHT", 39 },
    { "VK_DOWN", 40 },    { "VK_0", 48 },           { "VK_1", 49 },         { "VK_2", 50 },
    { "VK_3", 51 },       { "VK_4", 52 },           { "VK_5", 53 },         { "VK_6", 54 },
    { "VK_7", 55 },       { "VK_8", 56 },           { "VK_9", 57 },         { "VK_RED", 403 },
    { "VK_GREEN", 404 },  { "VK_YELLOW", 405 },     { "VK_BLUE", 406 },     { "VK_BACK", 461 },
    { "VK_PLAY", 415 },   { "VK_PAUSE", 19 },       { "VK_STOP", 413 },     { "VK_FAST_FWD", 417 },
    { "VK_REWIND", 412 }, { "VK_PAGE_UP", 33 },     { "VK_PAGE_DOWN", 34 }, { "VK_TELETEXT", 459 },
    { "VK_INFO", 457 },   { "VK_PLAY_PAUSE", 402 }, { "VK_NEXT", 425 },     { "VK_PREV", 424 },
    { "VK_RECORD", 416 },
};

// Not constexpr: a name missing from the table stops the compilation of a
// constant that uses it.
int unknown_hbbtv_key_name();

// The value of a constant, by name.
constexpr int vk(std::string_view name)
{
    for (const hbbtv_key_code &code : hbbtv_key_codes)
        if (name == code.name)
            return code.value;
    return unknown_hbbtv_key_name();
}
