// Content types of carousel files: from the file's extension, with HTML
// that is really XHTML recognised by its first bytes.
#pragma once

#include <cstddef>

// The type for a path's extension (the last "." of its last component,
// letter case ignored); "application/octet-stream" for any other.
const char *carousel_type_for_extension(const char *relative_path);

// HbbTV pages written as XHTML are often named ".html": true when the
// start of the file (at most 4096 bytes are looked at) opens with an XML
// declaration or names the XHTML namespace.
bool looks_like_xhtml(const char *start, size_t length);

inline constexpr char CAROUSEL_XHTML_TYPE[] = "application/vnd.hbbtv.xhtml+xml";
