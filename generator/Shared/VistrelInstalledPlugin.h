// The installed-plug-in lookup in parts that take their inputs, so that each can be checked without
// touching the real Library folders or the process-wide caches.
#pragma once

#include "platform/core/Value.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// The copy to use among the two domains' bundle paths (empty: the platform gives that domain no
// Library folder): the user's when a directory is there, else the local path as it stands.
std::optional<std::string> VSInstalledPluginPathAmong(std::string const& userPath, std::string const& localPath);

// A process-wide dictionary that is looked up until a lookup gives one, then kept. The dictionaries
// belong to bundle objects that live as long as the process, so holding their address is safe.
class VSDictionaryCache {
public:
    vs::Dictionary const* get(std::function<vs::Dictionary const*()> const& lookup);

private:
    std::mutex m_mutex;
    vs::Dictionary const* m_dictionary { nullptr };
};

// The update query address for an information dictionary (null: every value empty) and the
// system version Gestalt gave (none: os_ver empty).
std::string VSUpdateURLStringWithInfo(vs::Dictionary const* info, std::optional<std::int32_t> systemVersion);
