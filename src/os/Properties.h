// The system property store: one file per property, replaced atomically, so
// every process of the machine sees the same store and no reader sees half a
// value. "persist.*" properties live under <sysroot>/data/property/ and survive
// a reboot; the others live under <sysroot>/dev/__properties__/. Reads are
// served from memory while the store is unchanged (os/PropertyCache.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace os {

// Where the two halves of the store live, below the sysroot.
constexpr char kVolatilePropertyDir[] = "/dev/__properties__";
constexpr char kPersistentPropertyDir[] = "/data/property";

// The platform's limits: a value buffer holds 91 bytes and a terminator.
constexpr int PROPERTY_VALUE_MAX = 92;
constexpr int PROPERTY_KEY_MAX = 255;

// Copies the value (or the default, when the property is unset or the key is
// not a property name) into value, which holds PROPERTY_VALUE_MAX bytes, and
// returns its length.
int propertyGet(const char* key, char* value, const char* defaultValue);

// Sets a property. Returns 0, or a negative error number: -EINVAL for a key
// that is not a property name, -E2BIG for a value over 91 bytes, -EROFS for a
// second set of an "ro." property, or the error of the store's file system.
int propertySet(const char* key, const char* value);

// Every property set, as (key, value), sorted by key.
std::vector<std::pair<std::string, std::string>> propertyList();

// True for 1 to 255 characters of A-Z a-z 0-9 . _ - : @ that name no path.
bool isValidPropertyKey(const char* key);

}  // namespace os
