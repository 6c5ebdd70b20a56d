// The secure key store's two faces, named once for every caller: the
// unify-key attribute files, which act on the one key selected by the last
// name written, and the key device node, which answers KEYUNIFY_GET_INFO and
// is then read or written at the key's position.
#pragma once

#define UNIFYKEY_DIR "/sys/class/unifykeys/"

// Write "1": first step of every access sequence.
#define UNIFYKEY_ATTACH UNIFYKEY_DIR "attach"
// Write the key's name, without terminator: selects the key the others act on.
#define UNIFYKEY_NAME UNIFYKEY_DIR "name"
// Read raw, at most UNIFYKEY_STATUS_LEN bytes: "0" when the selected key is not stored.
#define UNIFYKEY_EXIST UNIFYKEY_DIR "exist"
// Read: the selected key's bytes.
#define UNIFYKEY_READ UNIFYKEY_DIR "read"
// Write: the selected key's bytes, in one write that must take them all.
#define UNIFYKEY_WRITE UNIFYKEY_DIR "write"
// Write "1" before a key is written and "0" after, on every outcome.
#define UNIFYKEY_LOCK UNIFYKEY_DIR "lock"
// Read: begins with "true" when the selected key is held in secure storage.
#define UNIFYKEY_SECURE UNIFYKEY_DIR "secure"

// The short status files (exist, secure) are read with at most this many bytes.
#define UNIFYKEY_STATUS_LEN 10

// The key device node: the only node the attestation key operations open.
#define UNIFYKEY_DEVICE_NODE "/dev/unifykeys"

// Largest values of each key family, in bytes.
#define UNIFYKEY_MAX_LEN 4096
#define PLAYREADY_KEY_MAX_LEN 4096
#define ATTESTATION_KEY_MAX_LEN 10240
