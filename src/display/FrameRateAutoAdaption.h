// Follows the playing video's frame rate with the output refresh rate: a
// pulldown re-set of the current mode for fractional rates, or a switch to
// the same resolution at a rate the sink lists; the end hint restores the
// mode shown before.
#pragma once

#include "display/DisplayModeTypes.h"
#include "hdcp/TxUeventSink.h"
#include "hdcp/UEventObserver.h"
#include "platform/SysWrite.h"

class FrameRateAutoAdaption : public TxUeventSink {
public:
    class Callbak {
    public:
        Callbak() {}
        virtual ~Callbak() {}
        virtual void onDispModeSyncEvent(const char* outputmode, int state) = 0;
    };

    explicit FrameRateAutoAdaption(Callbak* cb);
    ~FrameRateAutoAdaption();
    FrameRateAutoAdaption(const FrameRateAutoAdaption&) = delete;
    FrameRateAutoAdaption& operator=(const FrameRateAutoAdaption&) = delete;

    void onTxUeventReceived(uevent_data* ueventData) override;
    void getMatchDurOutputMode(int dur, const char* curMode, const char* frameRateAuto, char* newMode, bool* pulldown);
    void readSinkEdid(char* edid);

private:
    Callbak* mCallback;
    SysWrite mSysWrite;
    char mLastVideoMode[MODE_LEN];
};
