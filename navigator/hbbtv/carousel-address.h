// "dvb://" addresses: the four carousel identifiers and a path checked
// component by component, so that it can only name something inside one
// carousel directory.
#pragma once

#include <glib.h>

enum {
    DVB_MAX_COMPONENTS = 24,
    DVB_MAX_PATH_BYTES = 2048,
    DVB_MAX_COMPONENT_BYTES = 255,
};

struct DvbAddress {
    guint32 onid, tsid, sid, component_tag;
    bool tsid_given;
    int component_count;
    gchar *components[DVB_MAX_COMPONENTS]; // decoded, owned
    gchar *relative_path;                  // components joined with "/", owned
};

// Fills address from a "dvb://" URI; false when the address is not valid
// (the request is then answered 404). The address is left empty on failure.
bool parse_dvb_address(const char *uri, DvbAddress *address);
void clear_dvb_address(DvbAddress *address);
