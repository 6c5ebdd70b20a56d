#include "VideoEnhancement.h"

#include <errno.h>

#include <algorithm>
#include <initializer_list>

#include "Board.h"
#include "sim/VideoEnhancementFiles.h"

namespace sim {
namespace {

// What a file's store takes; anything else is -EINVAL.
enum class Accepts { ANYTHING, BOOL, HDR_MODE, SDR_MODE };

const struct {
    const char* path;
    const char* value;
    Accepts accepts;
} kFiles[] = {
    {vecm::kDvEnable, "N\n", Accepts::BOOL},
    {vecm::kDvPolicy, "0\n", Accepts::ANYTHING},
    {vecm::kDvHdr10Policy, "0\n", Accepts::ANYTHING},
    {vecm::kHdrMode, "2\n", Accepts::HDR_MODE},
    {vecm::kSdrMode, "0\n", Accepts::SDR_MODE},
    {vecm::kDvGraphicsPriority, "0\n", Accepts::ANYTHING},
    {dolbyvision::kEnable, "N\n", Accepts::BOOL},
    {dolbyvision::kPolicy, "0\n", Accepts::ANYTHING},
    {dolbyvision::kHdr10Policy, "0\n", Accepts::ANYTHING},
    {dolbyvision::kLlPolicy, "0\n", Accepts::ANYTHING},
    {dolbyvision::kGraphicsPriority, "0\n", Accepts::ANYTHING},
    {vecm::kDvMode, "0x0\n", Accepts::ANYTHING},
    {dolbyvision::kDvMode, "0x0\n", Accepts::ANYTHING},
};

// One of the values, alone or followed by the line feed echo adds.
bool oneOf(const std::string& written, std::initializer_list<const char*> values) {
    return std::any_of(values.begin(), values.end(), [&written](const char* value) {
        return written == value || written == std::string(value) + "\n";
    });
}

bool accepted(Accepts accepts, const std::string& written) {
    switch (accepts) {
        case Accepts::ANYTHING: return true;
        case Accepts::BOOL: return oneOf(written, {"Y", "N"});
        case Accepts::HDR_MODE: return oneOf(written, {"0", "1", "2"});
        case Accepts::SDR_MODE: return oneOf(written, {"0", "2"});
    }
    return false;
}

}  // namespace

VideoEnhancement::VideoEnhancement(Board& board) : mBoard(board) {
    for (const auto& file : kFiles) {
        auto node = std::make_shared<AttributeNode>(file.value);
        if (file.accepts != Accepts::ANYTHING) {
            // The node owns its store, so a plain pointer back cannot dangle;
            // holding nothing else keeps a file left open safe after we go.
            AttributeNode* self = node.get();
            Accepts accepts = file.accepts;
            node->setStore([self, accepts](const std::string& written) -> ssize_t {
                if (!accepted(accepts, written)) return -EINVAL;
                self->setValue(written);
                return static_cast<ssize_t>(written.size());
            });
        }
        mBoard.addNode(file.path, node);
        mNodes.emplace_back(file.path, node);
    }
}

VideoEnhancement::~VideoEnhancement() {
    // Only nodes still ours: a test may have put its own at one of the paths.
    for (const auto& entry : mNodes) {
        std::shared_ptr<Node> ours = entry.second.lock();
        if (ours && mBoard.node(entry.first) == ours) mBoard.removeNode(entry.first);
    }
}

bool VideoEnhancement::dolbyVisionOn() const {
    return oneOf(mBoard.value(vecm::kDvEnable), {"Y"}) && oneOf(mBoard.value(dolbyvision::kEnable), {"Y"}) &&
           oneOf(mBoard.value(vecm::kDvMode), {"0x2"}) && oneOf(mBoard.value(dolbyvision::kDvMode), {"0x2"});
}

const std::vector<std::string>& VideoEnhancement::paths() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (const auto& file : kFiles) out.emplace_back(file.path);
        return out;
    }();
    return all;
}

}  // namespace sim
