// GLib (the thumbnail cache's MD5 names and file URIs, the preview page's base64) is loaded on first call: a
// single thumbnail or info request never needs it.
#include "platform/core/LazyLibrary.h"

#include <glib.h>

VISTREL_LAZY(VISTREL_GLIB_LIBRARY, gchar*, g_base64_encode, (guchar const* data, gsize length), (data, length))
VISTREL_LAZY(VISTREL_GLIB_LIBRARY, gchar*, g_compute_checksum_for_string,
    (GChecksumType type, gchar const* text, gssize length), (type, text, length))
VISTREL_LAZY(VISTREL_GLIB_LIBRARY, void, g_free, (gpointer memory), (memory))
VISTREL_LAZY(VISTREL_GLIB_LIBRARY, gchar*, g_canonicalize_filename, (gchar const* filename, gchar const* relative_to),
    (filename, relative_to))
VISTREL_LAZY(VISTREL_GLIB_LIBRARY, gchar*, g_filename_to_uri, (gchar const* filename, gchar const* hostname, GError** error),
    (filename, hostname, error))
