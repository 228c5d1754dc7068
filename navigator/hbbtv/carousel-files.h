// One attempt to answer a "dvb://" request from the carousel tree: the
// file, a directory listing, an error, or "not yet" for a file the producer
// is still writing.
#pragma once

#include "hbbtv/carousel-address.h"
#include "hbbtv/carousel-open.h"

#include <glib.h>

enum { CAROUSEL_FILE_MAX_BYTES = 16 * 1024 * 1024 };

inline constexpr char CAROUSEL_LISTING_TYPE[] = "text/plain; charset=utf-8";

struct CarouselAnswer {
    int status;         // 200 or 404
    gchar *content_type;
    GBytes *body;       // empty for 404
};

enum carousel_attempt {
    CAROUSEL_ANSWERED,
    CAROUSEL_NOT_YET, // the index says more files are coming: try again later
};

// One attempt at the current state of the tree. Waiting ends at deadline
// (monotonic microseconds): an attempt that would wait then answers 404.
carousel_attempt find_carousel_answer(const DvbAddress *address, gint64 deadline,
                                      const CarouselIo &io, CarouselAnswer *answer);
void clear_carousel_answer(CarouselAnswer *answer);
