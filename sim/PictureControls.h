// The video-enhancement module's picture controls on a simulated board:
// one attribute file per control that keeps a decimal value (the white
// balance keeps six), refusing anything else with -EINVAL as the driver's
// parser would, and, on a panel with local dimming, its device node.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Board;
class Node;

class PictureControls {
public:
    // Adds the files with their power-on values, replacing nodes at those
    // paths. Destroy before the board.
    explicit PictureControls(Board& board, bool localDimming = false);
    ~PictureControls();
    PictureControls(const PictureControls&) = delete;
    PictureControls& operator=(const PictureControls&) = delete;

    // The value a control's file holds now, without its line feed.
    std::string shown(const std::string& path) const;

    // Every attribute file this adds.
    static const std::vector<std::string>& paths();

private:
    Board& mBoard;
    std::vector<std::pair<std::string, std::weak_ptr<Node>>> mNodes;
};

}  // namespace sim
