#pragma once

#include <QtGlobal>

// The conversions behind encodeText, decodeText and detectEncoding, open to
// the tests so that every way through them can be held against a plain
// reference. The wide way needs AVX-512 and is taken whenever the processor
// has it; the portable one runs everywhere.
namespace textencoding_internal {

enum class CodePath {
    Best,     // the fastest that this processor supports
    Portable, // SSE2 blocks where there is SSE2, else byte by byte
    Wide,     // AVX-512
};

bool pathAvailable(CodePath path);

// True when the bytes are complete, valid UTF-8: no overlong form, no encoded
// surrogate, nothing beyond U+10FFFF, no sequence cut off by the end.
bool isValidUtf8(const char* data, qsizetype size, CodePath path);

// Decodes complete, valid UTF-8 into dst, which has room for one code unit
// per byte (units past the result may be overwritten up to that room).
// Returns the number of code units, or -1 when the bytes are not valid.
qsizetype utf8ToUtf16(const char* data, qsizetype size, char16_t* dst, CodePath path);

// One Windows-1252 character per byte into dst, which has room for size units.
void ansiToUtf16(const char* data, qsizetype size, char16_t* dst, CodePath path);

// The Windows-1252 bytes of the units into dst, which has room for size
// bytes. Returns size, or the index of the first unit without a byte (the
// bytes before it are written).
qsizetype utf16ToAnsi(const char16_t* text, qsizetype size, char* dst, CodePath path);

// The UTF-8 bytes of the units into dst, which has room for three bytes per
// unit (bytes past the result may be overwritten up to that room). Returns
// the number of bytes, or -1 when the text holds an unpaired surrogate.
qsizetype utf16ToUtf8(const char16_t* text, qsizetype size, char* dst, CodePath path);

} // namespace textencoding_internal
