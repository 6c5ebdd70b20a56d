#include "display/BoundedReport.h"

#include <stdio.h>
#include <string.h>

void appendBounded(char* buffer, size_t size, const std::string& report) {
    if (buffer == nullptr || size == 0) return;
    size_t used = strnlen(buffer, size - 1);
    buffer[used] = '\0';
    size_t room = size - 1 - used;
    if (report.size() <= room) {
        memcpy(buffer + used, report.data(), report.size());
        buffer[used + report.size()] = '\0';
        return;
    }
    // The note is sized for the worst case, so the cut below leaves room.
    char note[96];
    snprintf(note, sizeof(note), "[report cut: %zu bytes left out to fit %zu bytes]\n", report.size(), size);
    size_t noteLen = strlen(note);
    if (noteLen > room) return;
    // Whole lines only, within what the note leaves.
    size_t limit = room - noteLen;
    size_t keep = 0;
    if (limit > 0) {
        size_t lineEnd = report.rfind('\n', limit - 1);
        if (lineEnd != std::string::npos) keep = lineEnd + 1;
    }
    snprintf(note, sizeof(note), "[report cut: %zu bytes left out to fit %zu bytes]\n", report.size() - keep, size);
    memcpy(buffer + used, report.data(), keep);
    // The count may have shrunk; never grown, so it still fits.
    memcpy(buffer + used + keep, note, strlen(note) + 1);
}
