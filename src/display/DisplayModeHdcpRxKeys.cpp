// The display manager's HDCP receiver key requests.
#define LOG_TAG "Orvane"

#include "display/DisplayMode.h"
#include "hdcp/HDCPRxKey.h"
#include "hdcp/HdcpKeyImage.h"
#include "os/Log.h"

bool DisplayMode::writeHdcpRX22Key(const char* value, const int size) {
    SYS_LOGI("write HDCP rx 2.2 key \n");
    HDCPRxKey key(1);
    return key.setHdcpRX22key(value, size) == 0;
}

bool DisplayMode::writeHdcpRX14Key(const char* value, const int size) {
    SYS_LOGI("write HDCP rx 1.4 key \n");
    HDCPRxKey key(0);
    return key.setHdcpRX14key(value, size) == 0;
}

bool DisplayMode::writeHdcpRXImg(const char* path) {
    SYS_LOGI("write HDCP key from Img \n");
    // The image's "extractedKey" is new HDCP 2.2 key material: the receiver
    // firmware is rebuilt from it before the driver reloads its key.
    return setImgPath(path, [] { HDCPRxKey(1).refresh(); }) == 0;
}
