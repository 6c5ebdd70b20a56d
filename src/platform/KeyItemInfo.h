// The key device node's record and its information request. The layout is
// the device's: 68 bytes in its native byte order (little-endian on the
// target), so it is kept as a plain record of fixed-width fields.
#pragma once

#include <stdint.h>

// The key name field holds at most this many characters and a terminator.
#define KEY_ITEM_NAME_LEN 48

struct key_item_info_t {
    int32_t id;                    // the key's index, also the file position of its bytes
    char name[KEY_ITEM_NAME_LEN];  // set by the caller before the request
    int32_t size;                  // the stored key's length in bytes
    uint32_t permit;               // access permissions as the store reports them
    uint32_t flag;                 // nonzero when the key is stored
    uint32_t reserve;              // neither set nor read here
};

static_assert(sizeof(key_item_info_t) == 68, "key_item_info_t is the device's 68-byte record");

// _IO('f', 0x62): no direction or size bits, the argument points to a key_item_info_t.
#define KEYUNIFY_GET_INFO 0x6662UL
