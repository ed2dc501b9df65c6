// The file-information markers of the page, in parts that take their inputs (the clock, the zone,
// the installed plug-in's information) so that each can be checked on its own.
#pragma once

#include "NSCalendarDate-RelativeAdditions.h"

#include "platform/core/FileSystem.h"
#include "platform/core/Value.h"

#include <optional>
#include <string>

// The template's update link: the product's web page, which stays the link's target when there is
// no update address.
extern char const* const VSUpdateLinkPlaceholder;

// The localised label ("Created: %@") with the date's relative description in place of "%@";
// empty when there is no date to show.
std::string fileDateText(
    std::string const& label, std::optional<vs::FileTime> date, CalendarDate now, CalendarTimeZone const& zone);

// "<vs_fileCreated/>" and "<vs_fileModified/>" from the file's attributes (absent: the file is gone).
void fillDateMarkers(std::string& page, std::optional<vs::FileAttributes> const& attributes, CalendarDate now,
    CalendarTimeZone const& zone);

// "<vs_versionString/>" from the information dictionary's CFBundleVersion (left in the page without
// one) and the update link placeholder with the address (left in the page when it is empty).
void fillVersionAndUpdateMarkers(std::string& page, vs::Dictionary const* info, std::string const& updateAddress);
