// Names compared without ASCII case (file names, class
// names, typefaces, driver names). The game compares ASCII letters only, whatever the C
// library's locale says, so neither strcasecmp nor tolower will do.
#pragma once

inline int pl_LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Below zero, zero or above zero, as strcmp, on the lowered bytes.
inline int pl_CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = pl_LowerAscii(static_cast<unsigned char>(*a)), y = pl_LowerAscii(static_cast<unsigned char>(*b));
        if (x != y || !x) return x - y;
    }
}

inline bool pl_EqualNoCase(const char* a, const char* b) { return pl_CompareNoCase(a, b) == 0; }
