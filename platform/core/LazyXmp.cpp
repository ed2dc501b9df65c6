// exempi and expat are loaded when the XMP reader is first used, not with the core library: most
// documents' metadata is read by the element search alone, and a thumbnail never needs them. The
// static command links the two libraries' archives instead of these stand-ins.
#include "platform/core/LazyLibrary.h"

#include <exempi/xmp.h>
#include <expat.h>

VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, bool, xmp_init, (void), ())
VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, void, xmp_terminate, (void), ())
VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, XmpPtr, xmp_new_empty, (void), ())
VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, bool, xmp_free, (XmpPtr xmp), (xmp))
VISTREL_LAZY(
    VISTREL_EXEMPI_LIBRARY, bool, xmp_parse, (XmpPtr xmp, char const* buffer, size_t length), (xmp, buffer, length))
VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, XmpStringPtr, xmp_string_new, (void), ())
VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, void, xmp_string_free, (XmpStringPtr string), (string))
VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, char const*, xmp_string_cstr, (XmpStringPtr string), (string))
VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, bool, xmp_namespace_prefix, (char const* ns, XmpStringPtr prefix), (ns, prefix))
VISTREL_LAZY(
    VISTREL_EXEMPI_LIBRARY, bool, xmp_prefix_namespace_uri, (char const* prefix, XmpStringPtr ns), (prefix, ns))
VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, XmpIteratorPtr, xmp_iterator_new,
    (XmpPtr xmp, char const* schema, char const* propName, XmpIterOptions options), (xmp, schema, propName, options))
VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, bool, xmp_iterator_next,
    (XmpIteratorPtr iterator, XmpStringPtr schema, XmpStringPtr propName, XmpStringPtr propValue, uint32_t* options),
    (iterator, schema, propName, propValue, options))
VISTREL_LAZY(VISTREL_EXEMPI_LIBRARY, bool, xmp_iterator_free, (XmpIteratorPtr iterator), (iterator))

VISTREL_LAZY(VISTREL_EXPAT_LIBRARY, XML_Parser, XML_ParserCreateNS, (XML_Char const* encoding, XML_Char separator),
    (encoding, separator))
VISTREL_LAZY(VISTREL_EXPAT_LIBRARY, void, XML_ParserFree, (XML_Parser parser), (parser))
VISTREL_LAZY(VISTREL_EXPAT_LIBRARY, void, XML_SetUserData, (XML_Parser parser, void* userData), (parser, userData))
VISTREL_LAZY(VISTREL_EXPAT_LIBRARY, void, XML_SetElementHandler,
    (XML_Parser parser, XML_StartElementHandler start, XML_EndElementHandler end), (parser, start, end))
VISTREL_LAZY(VISTREL_EXPAT_LIBRARY, void, XML_SetStartNamespaceDeclHandler,
    (XML_Parser parser, XML_StartNamespaceDeclHandler start), (parser, start))
VISTREL_LAZY(VISTREL_EXPAT_LIBRARY, void, XML_SetStartDoctypeDeclHandler,
    (XML_Parser parser, XML_StartDoctypeDeclHandler start), (parser, start))
VISTREL_LAZY(VISTREL_EXPAT_LIBRARY, XML_Status, XML_Parse, (XML_Parser parser, char const* s, int length, int isFinal),
    (parser, s, length, isFinal))
VISTREL_LAZY(
    VISTREL_EXPAT_LIBRARY, XML_Status, XML_StopParser, (XML_Parser parser, XML_Bool resumable), (parser, resumable))
