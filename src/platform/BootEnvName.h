// Which names a boot variable may have: one the boot loader reads back as
// the same variable. "=" would split it into another name, and control
// characters have no place in one. The daemon and the image tool both ask
// here, so neither writes a name the other would refuse.
#pragma once

inline bool isValidBootEnvName(const char* name) {
    for (const char* c = name; *c != '\0'; c++) {
        unsigned char ch = static_cast<unsigned char>(*c);
        if (ch == '=' || ch < 0x20 || ch == 0x7f) return false;
    }
    return true;
}
