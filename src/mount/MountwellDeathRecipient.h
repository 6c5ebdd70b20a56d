// The death recipient linked to the volume service on every loop mount
// request. The next request looks the service up anew, so a death needs no
// action here beyond the log line.
#pragma once

#include <stdint.h>

#include "mount/IMountwell.h"

class MountwellDeathRecipient : public vendor::brisma::hardware::mountwell::V1_0::IDeathRecipient {
public:
    void serviceDied(uint64_t cookie) override;
};
