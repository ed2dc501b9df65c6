// Text operations on the preview page: the marker replacement rule and escaping of document text.
#pragma once

#include <string>
#include <string_view>

// Replaces every occurrence of marker in text (found literally, ignoring ASCII case) with
// replacement, inserted as it stands. Returns the number of replacements.
std::size_t replaceMarker(std::string& text, std::string_view marker, std::string_view replacement);

// Text from a document or a file name made safe for element text and quoted attribute values.
std::string escapeHTML(std::string_view text);

// XML character and entity references (&amp; &lt; &gt; &quot; &apos; &#233; &#xE9;) decoded to UTF-8;
// anything that is not a well-formed reference is kept as it stands.
std::string decodeXMLReferences(std::string_view text);
