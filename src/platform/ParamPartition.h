// The vendor settings partition and the files kept on it, named once for
// every caller. It survives reboots and factory updates of the system.
#pragma once

#define PARAM_PARTITION_DIR "/mnt/vendor/param/"
// The reference picture-quality engine's settings storage (SQLite).
#define PQ_SETTINGS_DB PARAM_PARTITION_DIR "pq_settings.db"
