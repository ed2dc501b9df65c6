// Base64 decoding, lenient in the ways documents need.
#pragma once

#include <string>

// The bytes of the Base64 text: unknown characters skipped, the first "=" ends the text, a trailing
// incomplete group dropped; a null or non-ASCII text gives no bytes. Never fails.
std::string dataWithBase64String(std::string const* text);
