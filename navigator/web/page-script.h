// The scripts the browser runs in the page.
#pragma once

#include <gio/gio.h>

// Every script the browser runs in the page goes through here; nothing
// without a web view.
void run_page_script(const char *script, GAsyncReadyCallback done, gpointer user_data);
// Runs opening + the text (nullptr: empty) as one JSON string + closing in the
// page, in a buffer wiped before it is freed.
void run_page_script_with_text(const char *opening, const char *text, const char *closing);

// Where the scripts go: the web view. Replaceable so that tests can record
// them; nullptr restores the real one.
using page_script_runner = void (*)(const char *script, GAsyncReadyCallback done,
                                    gpointer user_data);
void page_script_set_runner(page_script_runner runner);
