#include "PictureControls.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

#include "Board.h"
#include "sim/VideoEnhancementFiles.h"

namespace sim {
namespace {

const struct {
    const char* path;
    const char* value;
    int numbers;  // how many decimal integers a write must hold
} kFiles[] = {
    {vecm::kPqMode, "0\n", 1},
    {vecm::kBrightness, "50\n", 1},
    {vecm::kContrast, "50\n", 1},
    {vecm::kSaturation, "50\n", 1},
    {vecm::kHue, "50\n", 1},
    {vecm::kSharpness, "50\n", 1},
    {vecm::kGamma, "0\n", 1},
    {vecm::kNoiseReduction, "2\n", 1},
    {vecm::kColorTemperature, "0\n", 1},
    {vecm::kWhiteBalance, "1024 1024 1024 0 0 0\n", 6},
    {vecm::kBacklight, "100\n", 1},
};

// Exactly count blank-separated decimal integers, a trailing line feed
// allowed.
bool holdsNumbers(const std::string& written, int count) {
    std::string text = written;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const char* p = text.c_str();
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            if (*p != ' ') return false;
            p++;
        }
        // strtol would skip blanks and take a sign of "+": the driver does not.
        if (*p != '-' && !isdigit(static_cast<unsigned char>(*p))) return false;
        char* end = nullptr;
        errno = 0;
        strtol(p, &end, 10);
        if (end == p || errno != 0) return false;
        p = end;
    }
    return *p == '\0';
}

}  // namespace

PictureControls::PictureControls(Board& board, bool localDimming) : mBoard(board) {
    for (const auto& file : kFiles) {
        auto node = std::make_shared<AttributeNode>(file.value);
        // The node owns its store, so the plain pointer back cannot dangle.
        AttributeNode* self = node.get();
        int numbers = file.numbers;
        node->setStore([self, numbers](const std::string& written) -> ssize_t {
            if (!holdsNumbers(written, numbers)) return -EINVAL;
            self->setValue(written);
            return static_cast<ssize_t>(written.size());
        });
        mBoard.addNode(file.path, node);
        mNodes.emplace_back(file.path, node);
    }
    if (localDimming) {
        auto ldim = std::make_shared<DeviceNode>([](unsigned long, void*) { return -ENOTTY; });
        mBoard.addNode(panel::kLocalDimmingDevice, ldim);
        mNodes.emplace_back(panel::kLocalDimmingDevice, ldim);
    }
}

PictureControls::~PictureControls() {
    // Only nodes still ours: a test may have put its own at one of the paths.
    for (const auto& entry : mNodes) {
        std::shared_ptr<Node> ours = entry.second.lock();
        if (ours && mBoard.node(entry.first) == ours) mBoard.removeNode(entry.first);
    }
}

std::string PictureControls::shown(const std::string& path) const {
    std::string value = mBoard.value(path);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

const std::vector<std::string>& PictureControls::paths() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (const auto& file : kFiles) out.emplace_back(file.path);
        return out;
    }();
    return all;
}

}  // namespace sim
