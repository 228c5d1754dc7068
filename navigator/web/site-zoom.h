// Per-site page zoom: the table of zooms chosen per host and its file.
#pragma once

#include <glib.h>

// Host name -> zoom percent (GINT_TO_POINTER); lives for the whole process.
extern GHashTable *site_zooms;
// "mariri.txt" in the profile folder, or nullptr when zooms are not kept.
extern gchar *zoom_file_path;

// Start-up: the file's path from the options, the table, and the table
// filled from the file.
void set_up_site_zooms();

// Fills site_zooms from zoom_file_path; a missing file leaves it empty.
void read_site_zoom_file();

// Rewrites zoom_file_path from the whole table, through "<path>.nou"; a
// failed write leaves the old file as it was.
void write_site_zoom_file();

// Lower-case host of the page last committed; nullptr when it has none.
extern gchar *site_zoom_key;

// The site of the page last committed keeps percent as its zoom (or, with
// forget, keeps none), and the file is rewritten.
void store_site_zoom(int percent, bool forget);

// The site key of an address: its host, lower-cased; nullptr when its
// scheme and authority do not parse, it has no host, or the host holds
// blanks or control bytes (which would break the file's lines). The rest of
// the address does not count. Caller frees.
gchar *site_zoom_key_of(const char *address);

// A load committed: the site key follows the view's address and the site's
// stored zoom (or the default one) is set without a report.
void apply_site_zoom_at_commit();

// A load finished: with "--marire-auto", a page wider than the view is
// zoomed out to fit, unless its site has a stored zoom.
void start_auto_fit();
