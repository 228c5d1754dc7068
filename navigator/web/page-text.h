// Texts the engine set-up builds from the options: the user agent and the
// extra page script.
#pragma once

#include <glib.h>

// A copy in which every control byte (1..31 and 127) is a space: a user
// agent goes out as a header line.
gchar *clean_user_agent_text(const char *text);

enum { MAX_PAGE_SCRIPT_BYTES = 524288 };

// The whole file when it is 1 to MAX_PAGE_SCRIPT_BYTES bytes of valid UTF-8
// (no zero bytes); nullptr when it cannot be read or is not.
gchar *read_page_script_file(const char *path);
