/*
 * Stands in for the board's HDCP receiver key tools. The constructor registers a callable for each
 * tool and then writes the tool files through setMode; when a tool runs, the callable counts the
 * run, checks the command line, makes the output bytes and writes them to the board. Modes and run
 * counts live in a State shared by the object and the callables, under one lock. The static
 * helpers give the expected bytes, so a result can be compared with them.
 */
#include "sim/HdcpRxTools.h"

#include <vector>

#include "sim/Board.h"
#include "sim/HdmiRxFiles.h"

namespace sim {
namespace {

const char* const kTools[] = {rxfirmware::kKeys, rxfirmware::kEsmSwap, rxfirmware::kAic, rxfirmware::kDec};

std::string toolPath(const std::string& tool) { return std::string(rxfirmware::kToolDir) + tool; }

using Words = std::vector<std::string>;

// The argument vector after the program's own path, with the platform paths
// of its file arguments in `files`, or false. A file outside the board's
// tree is the host's, which no tool of the board may touch.
bool matches(const Board& board, const Words& argv, const Words& shape, Words* files) {
    // argv[0] is the program itself, so a shape of six words needs seven arguments.
    if (argv.size() != shape.size() + 1) return false;
    files->clear();
    for (size_t i = 0; i < shape.size(); i++) {
        const std::string& word = argv[i + 1];
        // "FILE" takes a path of any name; every other word must match exactly. Paths are
        // collected in command line order, which is the order that outputArg and the make
        // functions index.
        if (shape[i] == "FILE") {
            std::string path = board.platformPath(word);
            if (path.empty()) return false;
            files->push_back(path);
        } else if (word != shape[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The callables hold this through a shared_ptr, so it stays alive while a copy of one exists. The
// lock guards both maps.
struct HdcpRxTools::State {
    mutable std::mutex lock;
    std::map<std::string, Mode> modes;
    std::map<std::string, int> runs;
};

std::string HdcpRxTools::keyImage(const std::string& key) { return "DCP1" + key; }

std::string HdcpRxTools::swapped(const std::string& image) {
    std::string out = image;
    // Pads a short image with zeros or cuts a long one, so the result always has kSwapSize bytes.
    out.resize(kSwapSize, '\0');
    // Reverses each group of four bytes: "DCP1" becomes "1PCD".
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

std::string HdcpRxTools::insert(const std::string& aic) {
    // Takes the end of the file, because the swap tool appends its image there. A shorter file is
    // filled with zeros in front, which keeps its data at the end.
    if (aic.size() >= kInsertSize) return aic.substr(aic.size() - kInsertSize);
    return std::string(kInsertSize - aic.size(), '\0') + aic;
}

std::string HdcpRxTools::templateBytes(const std::string& path, size_t size) {
    std::string out(size, '\0');
    unsigned seed = 0;
    // The path seeds the generator, so a path and size give the same bytes on every call. The
    // unsigned arithmetic may wrap.
    for (char c : path) seed = seed * 31u + static_cast<unsigned char>(c);
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

void HdcpRxTools::installTemplates(Board& board, size_t size) {
    for (const char* path : {rxfirmware::kRx22Template, rxfirmware::kRp22RprxTemplate, rxfirmware::kRp22RptxTemplate,
                             rxfirmware::kAicTemplate}) {
        board.writeFile(path, templateBytes(path, size));
    }
}

HdcpRxTools::HdcpRxTools(Board& board) : mBoard(board), mState(std::make_shared<State>()) {
    std::shared_ptr<State> state = mState;
    Board* b = &mBoard;
    // Runs one tool: counts it, then answers by its mode and command line.
    auto program = [state, b](const std::string& tool, const std::string& path, Words shape, size_t outputArg,
                              std::function<bool(const Words& files, std::string* out)> make) {
        // Everything is captured by value because the callable outlives this constructor call. The
        // board is only a pointer and must outlive the callable.
        return [state, b, tool, path, shape, outputArg, make](const Words& argv) {
            Mode mode;
            {
                // Held just for the count and the mode, not during the file work below. The run
                // counts even if the command line is then refused.
                std::lock_guard<std::mutex> lock(state->lock);
                state->runs[tool]++;
                mode = state->modes[tool];
            }
            Words files;
            // Exit code 2 means a wrong path or command line, 1 a tool that failed, 0 success.
            if (argv.empty() || argv[0] != b->realPath(path) || !matches(*b, argv, shape, &files)) return 2;
            if (mode == FAILS) return 1;
            std::string out;
            if (!make(files, &out)) return 1;
            if (outputArg == SIZE_MAX) return 0;
            // Replaces only the output file's bytes. make has already run, so bad input still
            // fails with 1 and the swap tool has still extended its third file.
            if (mode == BROKEN) out = std::string(kBrokenSize, 'x');
            b->writeFile(files[outputArg], out);
            return 0;
        };
    };
    auto input = [b](const std::string& path, std::string* bytes) {
        // A missing or empty input file makes the tool exit with 1.
        if (!b->fileExists(path)) return false;
        *bytes = b->readFile(path);
        return !bytes->empty();
    };

    mBoard.addProgram(
        toolPath(rxfirmware::kKeys),
        program(rxfirmware::kKeys, toolPath(rxfirmware::kKeys), {"-t", "0", "-b", "FILE", "-s", "0", "-e", "1", "-o", "FILE"}, 1,
                [input](const Words& files, std::string* out) {
                    std::string key;
                    if (!input(files[0], &key)) return false;
                    *out = keyImage(key);
                    return true;
                }));
    mBoard.addProgram(toolPath(rxfirmware::kEsmSwap),
                      program(rxfirmware::kEsmSwap, toolPath(rxfirmware::kEsmSwap),
                              {"-i", "FILE", "-o", "FILE", "-s", "1616", "-e", "FILE", "-t", "0"},
                              1, [input, b](const Words& files, std::string* out) {
                                  std::string image;
                                  std::string aic;
                                  if (!input(files[0], &image) || !input(files[2], &aic)) return false;
                                  *out = swapped(image);
                                  // The third file is extended, not replaced, so each successful
                                  // run adds another swapped image to its end.
                                  b->writeFile(files[2], aic + *out);
                                  return true;
                              }));
    // The output comes first on this command line: files[0] is written and files[1] is read.
    mBoard.addProgram(
        toolPath(rxfirmware::kAic),
        program(rxfirmware::kAic, toolPath(rxfirmware::kAic), {"--format=binary-le", "--dwb-only", "-o", "FILE", "-f", "FILE"}, 0,
                [input](const Words& files, std::string* out) {
                    std::string aic;
                    if (!input(files[1], &aic)) return false;
                    *out = insert(aic);
                    return true;
                }));
    // Takes no arguments and writes no file, which SIZE_MAX stands for.
    mBoard.addProgram(rxfirmware::kDecPath,
                      program(rxfirmware::kDec, rxfirmware::kDecPath, {}, SIZE_MAX, [](const Words&, std::string*) { return true; }));
    for (const char* tool : kTools) setMode(tool, WORKS);
}

HdcpRxTools::~HdcpRxTools() {
    for (const char* tool : kTools) mBoard.removeProgram(toolPath(tool));
}

void HdcpRxTools::setMode(const std::string& tool, Mode mode) {
    {
        std::lock_guard<std::mutex> lock(mState->lock);
        mState->modes[tool] = mode;
    }
    // MISSING is acted out by removing the tool's file. Any other mode writes it again, so
    // switching from MISSING to WORKS brings the tool back.
    if (mode == MISSING) {
        mBoard.removeFile(toolPath(tool));
    } else {
        mBoard.writeFile(toolPath(tool), "#!/bin/sh\n# a program of the simulated board\n", 0755);
    }
}

int HdcpRxTools::runs(const std::string& tool) const {
    std::lock_guard<std::mutex> lock(mState->lock);
    // Looks the tool up without adding an entry; one that has not run yet gives 0.
    auto it = mState->runs.find(tool);
    return it == mState->runs.end() ? 0 : it->second;
}

}  // namespace sim
