// The video-enhancement module and the Dolby Vision module on a simulated
// board: their parameters and mode files as attribute nodes that keep what
// is written, like plain sysfs stores. The Dolby Vision enables and the
// HDR/SDR modes refuse what their drivers would not parse, with -EINVAL and
// the value kept.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Board;
class Node;

class VideoEnhancement {
public:
    // Adds the files with their power-on values, replacing nodes at those
    // paths. Destroy before the board.
    explicit VideoEnhancement(Board& board);
    ~VideoEnhancement();
    VideoEnhancement(const VideoEnhancement&) = delete;
    VideoEnhancement& operator=(const VideoEnhancement&) = delete;

    // Both modules enabled ("Y") and both in Dolby Vision mode ("0x2"), a
    // trailing line feed allowed.
    bool dolbyVisionOn() const;

    // Every file this adds.
    static const std::vector<std::string>& paths();

private:
    Board& mBoard;
    std::vector<std::pair<std::string, std::weak_ptr<Node>>> mNodes;
};

}  // namespace sim
