// Per-site page zoom: the table of zooms chosen per host, its file, and the
// site of the page last committed.
#pragma once

#include <glib.h>

// The zoom range, in percent: set, stored and started with.
constexpr int zoom_min_percent = 50, zoom_max_percent = 300;

struct nav_site_zoom_state {
    // Host name -> zoom percent (GINT_TO_POINTER); lives for the whole
    // process once set up.
    GHashTable *zooms;
    // "mariri.txt" in the profile folder, or nullptr when zooms are not kept.
    gchar *file_path;
    // Lower-case host of the page last committed; nullptr when it has none.
    gchar *key;
};

// Read-only, for tests.
const nav_site_zoom_state &site_zoom_state();

// Tests: the table, its path and the site key freed, as before start-up.
void site_zoom_reset();

// Start-up: the file's path from the options, the table, and the table
// filled from the file.
void set_up_site_zooms();

// Fills the table from its file; a missing file leaves it empty.
void read_site_zoom_file();

// Rewrites the file from the whole table, through "<path>.nou"; a
// failed write leaves the old file as it was.
void write_site_zoom_file();

// The site of the page last committed keeps percent as its zoom (or, with
// forget, keeps none), and the file is rewritten.
void store_site_zoom(int percent, bool forget);

// The site key of an address: its host, lower-cased; nullptr when its
// scheme and authority do not parse, it has no host, or the host holds
// blanks or control bytes (which would break the file's lines). The rest of
// the address does not count. Caller frees.
gchar *site_zoom_key_of(const char *address);

// The site key follows the address of a committed page (nullptr: none).
void take_site_of(const char *address);
// The committed site's stored zoom; false when it has none.
bool stored_site_zoom(int *percent);
