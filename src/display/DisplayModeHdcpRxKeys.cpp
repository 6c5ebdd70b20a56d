// The display manager's HDCP receiver key requests.
#define LOG_TAG "Orvane"

#include "display/DisplayMode.h"
#include "hdcp/HdcpKeyImage.h"
#include "os/Log.h"

bool DisplayMode::writeHdcpRXImg(const char* path) {
    SYS_LOGI("write HDCP key from Img \n");
    // The image's keys are stored; rebuilding the HDCP 2.2 receiver firmware
    // from its "extractedKey" item belongs to the receiver key provisioning,
    // which passes its refresh here once it exists.
    return setImgPath(path, nullptr) == 0;
}
