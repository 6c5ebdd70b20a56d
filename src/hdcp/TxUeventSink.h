// What the transmitter event thread hands the video driver's frame-rate
// hints to. Declared here so the event thread needs nothing of the display
// side: the display manager's frame-rate adaption implements it.
#pragma once

#include "hdcp/UEventObserver.h"

class TxUeventSink {
public:
    virtual ~TxUeventSink() = default;
    // Runs on the transmitter event thread, one event at a time.
    virtual void onTxUeventReceived(uevent_data* ueventData) = 0;
};
