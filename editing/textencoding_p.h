#pragma once

#include <QtGlobal>

// The UTF-8 checking and decoding behind decodeText and detectEncoding, open
// to the tests so that every way through it can be held against the toolkit's
// decoder. The wide way needs AVX-512 and is taken whenever the processor has
// it; the portable one runs everywhere.
namespace textencoding_internal {

enum class Utf8Path {
    Best,     // the fastest that this processor supports
    Portable, // 64-byte blocks with SSE2, or byte by byte
    Wide,     // 32 bytes at once with AVX-512
};

bool utf8PathAvailable(Utf8Path path);

// True when the bytes are complete, valid UTF-8: no overlong form, no encoded
// surrogate, nothing beyond U+10FFFF, no sequence cut off by the end.
bool isValidUtf8(const char* data, qsizetype size, Utf8Path path);

// Decodes complete, valid UTF-8 into dst, which has room for one code unit
// per byte (units past the result may be overwritten up to that room).
// Returns the number of code units, or -1 when the bytes are not valid.
qsizetype utf8ToUtf16(const char* data, qsizetype size, char16_t* dst, Utf8Path path);

} // namespace textencoding_internal
