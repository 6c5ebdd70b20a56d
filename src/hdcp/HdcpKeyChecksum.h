// The HDCP key package checksum: the unsigned 32-bit sum, modulo 2^32, of a
// range read as consecutive little-endian words, a final 1 to 3 bytes added
// as one zero-extended little-endian number.
#pragma once

// Adds the range to a starting sum. A range summed in pieces gives the
// whole range's sum when every piece but the last is a multiple of 4 long.
unsigned add_sum(const void* data, unsigned length, unsigned sum);

// The sum of a memory range, from 0.
unsigned addSum(const void* data, unsigned length);

// The sum of a file range from offset `start`, `length` bytes (0: to the end
// of the file). 0 on any error, with a line on standard error for a missing
// file or a range past the end.
unsigned calc_img_crc(int fd, long start, unsigned length);
