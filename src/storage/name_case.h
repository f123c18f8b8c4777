// Letter case of names: the ASCII folding behind every name matched ignoring case (kit entries,
// library names, settings values). Header only; allocates nothing.
#pragma once

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Whether a and b are the same text ignoring ASCII letter case.
inline bool equal_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    return *a == *b;
}
