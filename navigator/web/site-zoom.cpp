#include "web/site-zoom.h"

#include "run-state.h"

GHashTable *site_zooms;
gchar *zoom_file_path;

void set_up_site_zooms()
{
    if (options.date && !options.efemer && !options.hbbtv)
        zoom_file_path = g_build_filename(options.date, "mariri.txt", nullptr);
    site_zooms = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    if (zoom_file_path)
        read_site_zoom_file();
}

void read_site_zoom_file()
{
    // Not built yet: the file is not read; the table stays empty.
}

gchar *site_zoom_key;

void apply_site_zoom_at_commit()
{
    // Not built yet: the zoom is left as it is at every commit.
}

void start_auto_fit()
{
    // Not built yet: pages are never fitted to the view.
}
