// The index file the producer writes beside each carousel directory. It is
// searched as text in the layout of a JSON encoder that writes one blank
// after each colon and only ASCII: "complet": true once the carousel is
// whole, and "fisiere": [ ... ] with one {"cale": ..., "tip": ...} per file.
#pragma once

#include "hbbtv/carousel-open.h"

#include <glib.h>

enum { CAROUSEL_INDEX_MAX_BYTES = 4 * 1024 * 1024 };

// The index of the carousel directory carousel_name below the root
// directory root_dir (whose path is root_path): a regular file named
// carousel_name + ".json" of at most 4 MiB. nullptr when there is none or it
// cannot be read. The text belongs to a one-entry cache that is read again
// only when the path, the modification time or the size changed; it stays
// valid until the next call.
const char *read_carousel_index(int root_dir, const char *root_path, const char *carousel_name,
                                const CarouselIo &io);

// Whether the producer has finished the carousel.
bool carousel_index_complete(const char *index);

// The content type the index gives for relative_path, when it gives a
// well-formed one in lower case; nullptr otherwise. Caller frees.
gchar *carousel_index_type(const char *index, const char *relative_path);

// relative_path as the producer's encoder writes it inside a JSON string;
// nullptr when the path is not UTF-8. Caller frees.
gchar *carousel_json_path(const char *relative_path);
