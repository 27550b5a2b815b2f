#include "editing/textencoding.h"
#include "editing/textencoding_p.h"

#include <QStringConverter>
#include <QtEndian>

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CORVALA_WIDE 1
#endif
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace {

// Windows-1252 characters of the bytes 0x80 to 0x9F. The five bytes the code
// page leaves undefined stand for the C1 control of the same value, so every
// byte value has exactly one character and back.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> makeAnsiTable()
{
    std::array<char16_t, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[b] = (b >= 0x80 && b <= 0x9F) ? windows1252High[b - 0x80] : char16_t(b);
    return table;
}

// The character of every ANSI byte.
constexpr std::array<char16_t, 256> ansiToUnicode = makeAnsiTable();

// Asks for huge pages behind a large buffer that is about to be written for
// the first time: filling a document of tens of megabytes otherwise spends
// most of its time taking one page fault per 4 KiB.
void adviseLargeBuffer(void* data, qsizetype bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr quintptr hugePage = 2 * 1024 * 1024;
    if (bytes < qsizetype(4 * hugePage))
        return;
    const quintptr begin = (quintptr(data) + hugePage - 1) & ~(hugePage - 1);
    const quintptr end = (quintptr(data) + quintptr(bytes)) & ~(hugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

bool startsWith(const QByteArray& bytes, const char* prefix, qsizetype length)
{
    return bytes.size() >= length && std::memcmp(bytes.constData(), prefix, size_t(length)) == 0;
}

constexpr char utf8Bom[] = "\xEF\xBB\xBF";
constexpr char utf16BeBom[] = "\xFE\xFF";
constexpr char utf16LeBom[] = "\xFF\xFE";

// The toolkit's decoder, set up so that nothing is lost on the way: a
// byte-order mark at the start of the data is kept as U+FEFF (the file's own
// mark has already been skipped by the caller), and a sequence cut off by the
// end of the data is counted as invalid and shown as a replacement character
// instead of being dropped.
bool decodeWithConverter(const char* data, qsizetype size, QStringConverter::Encoding encoding,
                         QString* out)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless
                                         | QStringConverter::Flag::ConvertInitialBom);
    *out = decoder.decode(QByteArrayView(data, size));
    return !decoder.hasError();
}

inline bool isContinuation(uchar b)
{
    return (b & 0xC0) == 0x80;
}

// Checks one multi-byte UTF-8 sequence starting at p (whose first byte is not
// ASCII) and returns its length, or 0 when it is invalid or cut off. The rules
// are the toolkit's: no overlong forms, no encoded surrogates, nothing beyond
// U+10FFFF.
inline int sequenceLength(const uchar* p, const uchar* end, char32_t* codePoint)
{
    const uchar b0 = p[0];
    const qsizetype left = end - p;
    if (b0 < 0xC2)
        return 0;
    if (b0 < 0xE0) {
        if (left < 2 || !isContinuation(p[1]))
            return 0;
        *codePoint = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b0 < 0xF0) {
        if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return 0;
        const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            return 0;
        *codePoint = c;
        return 3;
    }
    if (b0 < 0xF5) {
        if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12)
                           | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        if (c < 0x10000 || c > 0x10FFFF)
            return 0;
        *codePoint = c;
        return 4;
    }
    return 0;
}

// What the lead byte of a UTF-8 sequence tells about the sequence: its length
// (0 when the byte cannot start one), the bits it carries, and what the
// sequence must look like to be valid. The rules are the toolkit's: no
// overlong forms, no encoded surrogates, nothing beyond U+10FFFF.
struct LeadByte {
    quint32 continuationMask; // the top two bits of each continuation byte...
    quint32 continuationBits; // ...must be 10
    quint32 minimum;          // the smallest code point of this length
    quint8 length;
    quint8 payloadMask;
    quint8 shift;             // turns the bits of four bytes into those of `length`
};

constexpr std::array<LeadByte, 256> makeLeadBytes()
{
    std::array<LeadByte, 256> table {};
    for (int b = 0; b < 256; ++b) {
        LeadByte& lead = table[b];
        if (b < 0x80)
            lead = {0, 0, 0, 1, 0x7F, 18};
        else if (b >= 0xC2 && b < 0xE0)
            lead = {0xC000, 0x8000, 0x80, 2, 0x1F, 12};
        else if (b >= 0xE0 && b < 0xF0)
            lead = {0xC0C000, 0x808000, 0x800, 3, 0x0F, 6};
        else if (b >= 0xF0 && b < 0xF5)
            lead = {0xC0C0C000, 0x80808000, 0x10000, 4, 0x07, 0};
        else
            lead = {0, 1, 0, 0, 0, 0}; // never matches: invalid
    }
    return table;
}

constexpr std::array<LeadByte, 256> leadBytes = makeLeadBytes();

// Decodes the sequence at the start of the four bytes in `word` (first byte in
// the lowest bits). Returns false when it is invalid.
inline bool decodeSequence(quint32 word, int* length, char32_t* codePoint)
{
    const LeadByte& lead = leadBytes[word & 0xFF];
    const quint32 bits = ((word & lead.payloadMask) << 18) | (((word >> 8) & 0x3F) << 12)
                         | (((word >> 16) & 0x3F) << 6) | ((word >> 24) & 0x3F);
    const char32_t c = bits >> lead.shift;
    *length = lead.length;
    *codePoint = c;
    return ((word & lead.continuationMask) == lead.continuationBits) & (c >= lead.minimum)
           & (c <= 0x10FFFF) & (c - 0xD800 >= 0x800);
}

inline quint32 loadWord(const uchar* p)
{
    quint32 word;
    std::memcpy(&word, p, sizeof word);
    return qFromLittleEndian(word);
}

// The tail of the data that the block loops below leave over: a plain
// sequence-by-sequence check. Writes to d when it is not null.
qsizetype finishUtf8(const uchar* p, const uchar* end, char16_t* d)
{
    qsizetype units = 0;
    while (p < end) {
        const uchar b = *p;
        if (b < 0x80) {
            if (d)
                d[units] = b;
            ++units;
            ++p;
            continue;
        }
        char32_t c;
        const int length = sequenceLength(p, end, &c);
        if (length == 0)
            return -1;
        p += length;
        if (c < 0x10000) {
            if (d)
                d[units] = char16_t(c);
            ++units;
        } else {
            if (d) {
                d[units] = char16_t(0xD7C0 + (c >> 10));
                d[units + 1] = char16_t(0xDC00 | (c & 0x3FF));
            }
            units += 2;
        }
    }
    return units;
}

#if defined(__SSE2__)

// The data is taken in blocks of 64 bytes. A block of ASCII is widened in
// one go; in any other block each byte that starts a multi-byte sequence is
// found from a bit mask and decoded on its own, so that the work for one
// sequence never waits for the one before, and the ASCII bytes between two
// sequences are widened in one go as well. Every continuation byte of the
// block must belong to one of these sequences (or to the one that crossed in
// from the block before).
constexpr qsizetype blockSize = 64;

struct BlockMasks {
    quint64 nonAscii;
    quint64 continuation;
};

inline BlockMasks blockMasks(const uchar* p)
{
    BlockMasks masks {0, 0};
    const __m128i firstNonContinuation = _mm_set1_epi8(char(0xC0));
    for (int i = 0; i < 4; ++i) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i continuation = _mm_cmplt_epi8(chunk, firstNonContinuation);
        masks.nonAscii |= quint64(unsigned(_mm_movemask_epi8(chunk))) << (16 * i);
        masks.continuation |= quint64(unsigned(_mm_movemask_epi8(continuation))) << (16 * i);
    }
    return masks;
}

// Widens the bytes from p up to gap (at most 64) into code units at d; up to
// 32 units beyond them are overwritten.
inline void widenGap(char16_t* d, const uchar* p, unsigned gap)
{
    const __m128i zero = _mm_setzero_si128();
    for (unsigned i = 0; i < 64; i += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(low, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(low, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), _mm_unpacklo_epi8(high, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 24), _mm_unpackhi_epi8(high, zero));
        if (gap <= i + 32)
            break;
    }
}

// Widens the 64 bytes at p into 64 code units at d.
inline void widenBlock(char16_t* d, const uchar* p)
{
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i + 8), _mm_unpackhi_epi8(chunk, zero));
    }
}

// The continuation bytes that a sequence of the given length (0 for an
// invalid lead byte) at q claims, within the block (those beyond it are
// carried over).
inline quint64 claimedBy(unsigned q, int length)
{
    constexpr quint64 continuations[5] = {0, 0, 1, 3, 7};
    return (continuations[length] << q) << 1;
}

// True when the bytes are complete, valid UTF-8.
bool isValidUtf8Blocks(const char* data, qsizetype size)
{
    const uchar* block = reinterpret_cast<const uchar*>(data);
    const uchar* const end = block + size;
    unsigned carried = 0; // bytes at the start of the block owned by the sequence before
    while (end - block >= blockSize + 4) {
        const BlockMasks masks = blockMasks(block);
        if (masks.nonAscii == 0) {
            block += blockSize;
            continue;
        }
        const quint64 own = ~((quint64(1) << carried) - 1);
        quint64 leads = masks.nonAscii & ~masks.continuation & own;
        quint64 claimed = 0;
        bool ok = true;
        unsigned next = carried;
        while (leads) {
            const unsigned q = unsigned(__builtin_ctzll(leads));
            leads &= leads - 1;
            int length;
            char32_t c;
            ok &= decodeSequence(loadWord(block + q), &length, &c);
            claimed |= claimedBy(q, length);
            next = q + unsigned(length);
        }
        if (!ok || (masks.continuation & own) != claimed)
            return false;
        carried = next > blockSize ? next - blockSize : 0;
        block += blockSize;
    }
    return finishUtf8(block + carried, end, nullptr) >= 0;
}

// Decodes complete, valid UTF-8 straight into dst, which has room for one
// code unit per byte. Returns the number of code units written, or -1 at the
// first invalid or cut-off sequence.
qsizetype utf8ToUtf16Blocks(const char* data, qsizetype size, char16_t* dst)
{
    const uchar* block = reinterpret_cast<const uchar*>(data);
    const uchar* const end = block + size;
    char16_t* d = dst;
    unsigned carried = 0;
    // A code unit never takes more room than its bytes did, and while three
    // blocks are left every store below (64 widened units from a point inside
    // the block, two units for a sequence) stays behind the bytes it came from.
    while (end - block >= 3 * blockSize) {
        const BlockMasks masks = blockMasks(block);
        if (masks.nonAscii == 0) {
            widenBlock(d, block);
            d += blockSize;
            block += blockSize;
            continue;
        }
        const quint64 own = ~((quint64(1) << carried) - 1);
        quint64 leads = masks.nonAscii & ~masks.continuation & own;
        quint64 claimed = 0;
        unsigned next = carried;
        while (leads) {
            const unsigned q = unsigned(__builtin_ctzll(leads));
            leads &= leads - 1;
            widenGap(d, block + next, q - next); // the ASCII bytes from next up to q
            d += q - next;
            int length;
            char32_t c;
            if (!decodeSequence(loadWord(block + q), &length, &c))
                return -1;
            const bool pair = c >= 0x10000;
            d[0] = pair ? char16_t(0xD7C0 + (c >> 10)) : char16_t(c);
            d[1] = char16_t(0xDC00 | (c & 0x3FF));
            d += 1 + int(pair);
            claimed |= claimedBy(q, length);
            next = q + unsigned(length);
        }
        if ((masks.continuation & own) != claimed)
            return -1;
        if (next < blockSize) {
            widenGap(d, block + next, unsigned(blockSize) - next);
            d += blockSize - next;
            carried = 0;
        } else {
            carried = next - unsigned(blockSize);
        }
        block += blockSize;
    }
    const qsizetype rest = finishUtf8(block + carried, end, d);
    return rest < 0 ? -1 : (d - dst) + rest;
}

#else

bool isValidUtf8Blocks(const char* data, qsizetype size)
{
    const uchar* p = reinterpret_cast<const uchar*>(data);
    return finishUtf8(p, p + size, nullptr) >= 0;
}

qsizetype utf8ToUtf16Blocks(const char* data, qsizetype size, char16_t* dst)
{
    const uchar* p = reinterpret_cast<const uchar*>(data);
    return finishUtf8(p, p + size, dst);
}

#endif

// The ANSI byte of a character, or -1 when Windows-1252 has none.
inline int ansiByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i) {
        if (windows1252High[i] == c)
            return 0x80 + i;
    }
    return -1;
}

void ansiToUtf16Portable(const uchar* p, qsizetype size, char16_t* d)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (size - i >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(chunk) != 0) {
            for (int k = 0; k < 16; ++k)
                d[i + k] = ansiToUnicode[p[i + k]];
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(chunk, zero));
        }
        i += 16;
    }
#endif
    for (; i < size; ++i)
        d[i] = ansiToUnicode[p[i]];
}

// Writes the ANSI bytes of the units from i on; returns the number of units
// written in all, which is short of size at the first unit without a byte.
qsizetype utf16ToAnsiPortable(const char16_t* s, qsizetype size, char* d, qsizetype i = 0)
{
    for (; i < size; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            d[i] = char(c);
            continue;
        }
        const int byte = ansiByte(c);
        if (byte < 0)
            return i;
        d[i] = char(byte);
    }
    return size;
}

// UTF-8 of the units from s on, as the toolkit writes it for text without
// unpaired surrogates. Returns the number of bytes, or -1 at an unpaired
// surrogate.
qsizetype finishUtf16ToUtf8(const char16_t* s, const char16_t* end, char* dst)
{
    uchar* d = reinterpret_cast<uchar*>(dst);
    while (s < end) {
        const char16_t c = *s++;
        if (c < 0x80) {
            *d++ = uchar(c);
        } else if (c < 0x800) {
            *d++ = uchar(0xC0 | (c >> 6));
            *d++ = uchar(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            *d++ = uchar(0xE0 | (c >> 12));
            *d++ = uchar(0x80 | ((c >> 6) & 0x3F));
            *d++ = uchar(0x80 | (c & 0x3F));
        } else {
            if (c > 0xDBFF || s == end || *s < 0xDC00 || *s > 0xDFFF)
                return -1;
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*s++) - 0xDC00);
            *d++ = uchar(0xF0 | (cp >> 18));
            *d++ = uchar(0x80 | ((cp >> 12) & 0x3F));
            *d++ = uchar(0x80 | ((cp >> 6) & 0x3F));
            *d++ = uchar(0x80 | (cp & 0x3F));
        }
    }
    return d - reinterpret_cast<uchar*>(dst);
}

qsizetype utf16ToUtf8Portable(const char16_t* s, qsizetype size, char* dst)
{
    const char16_t* const end = s + size;
    char* d = dst;
#if defined(__SSE2__)
    const __m128i notAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (end - s >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
        const __m128i high = _mm_and_si128(_mm_or_si128(a, b), notAscii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
            d += 16;
            s += 16;
            continue;
        }
        // Up to the next ASCII stretch one unit (or pair) at a time.
        const char16_t* stop = s + 16;
        while (s < stop && s < end) {
            const char16_t c = *s;
            const char16_t* next = s + ((c >= 0xD800 && c <= 0xDBFF) ? 2 : 1);
            if (next > end)
                break;
            const qsizetype written = finishUtf16ToUtf8(s, next, d);
            if (written < 0)
                return -1;
            d += written;
            s = next;
        }
    }
#endif
    const qsizetype rest = finishUtf16ToUtf8(s, end, d);
    return rest < 0 ? -1 : (d - dst) + rest;
}

#if defined(CORVALA_WIDE)

// With AVX-512 (byte and word operations, and word compression) 32 bytes are
// decoded at once with no loop over their sequences: every position gets the
// code unit that a sequence starting there would give, and the units of the
// positions that start a character are then packed together. A character
// beyond U+FFFF puts its high surrogate at its first byte and its low
// surrogate at its second, so it keeps both. Validity is checked for the
// whole chunk from bit masks: no byte that never occurs in UTF-8, every
// continuation byte owned by exactly one sequence, and the value ranges of the
// three- and four-byte forms.
// GCC 12 warns about the intrinsics' own placeholder operands here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define CORVALA_WIDE_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")))

template <bool Output>
CORVALA_WIDE_TARGET qsizetype wideUtf8(const uchar* p, const uchar* end, char16_t* dst)
{
    qsizetype written = 0;
    quint64 carry = 0;      // continuation bytes at the start of the chunk owned by the chunk before
    quint32 pendingLow = 0; // 1: the chunk's first byte carries the low surrogate of the chunk before
    const __m256i byteC0 = _mm256_set1_epi8(char(0xC0));
    const __m256i byteC2 = _mm256_set1_epi8(char(0xC2));
    const __m256i byteE0 = _mm256_set1_epi8(char(0xE0));
    const __m256i byteF0 = _mm256_set1_epi8(char(0xF0));
    const __m256i byteF5 = _mm256_set1_epi8(char(0xF5));
    const __m512i low6 = _mm512_set1_epi16(0x3F);
    // Code units are stored 32 at a time and then only partly kept; while 64
    // bytes are left the store stays behind the bytes it came from (a unit
    // never takes more room than its bytes), and the loads at p + 1 and
    // p + 2 stay inside the data.
    while (end - p >= 64) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const quint32 nonAscii = quint32(_mm256_movemask_epi8(raw));
        if ((nonAscii | carry) == 0) {
            if constexpr (Output)
                _mm512_storeu_si512(dst + written, _mm512_cvtepu8_epi16(raw));
            written += 32;
            p += 32;
            continue;
        }
        const quint32 atLeastC0 = _mm256_cmpge_epu8_mask(raw, byteC0);
        const quint32 atLeastC2 = _mm256_cmpge_epu8_mask(raw, byteC2);
        const quint32 atLeastE0 = _mm256_cmpge_epu8_mask(raw, byteE0);
        const quint32 atLeastF0 = _mm256_cmpge_epu8_mask(raw, byteF0);
        const quint32 atLeastF5 = _mm256_cmpge_epu8_mask(raw, byteF5);
        const quint32 continuation = nonAscii & ~atLeastC0;
        const quint32 lead2 = atLeastC2 & ~atLeastE0;
        const quint32 lead3 = atLeastE0 & ~atLeastF0;
        const quint32 lead4 = atLeastF0 & ~atLeastF5;
        const quint32 never = (atLeastC0 & ~atLeastC2) | atLeastF5;
        const quint64 owned = (quint64(lead2 | lead3 | lead4) << 1) | (quint64(lead3 | lead4) << 2)
                              | (quint64(lead4) << 3) | carry;
        const __m512i w0 = _mm512_cvtepu8_epi16(raw);
        const __m512i t1 = _mm512_and_si512(
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1))), low6);
        const __m512i t2 = _mm512_and_si512(
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2))), low6);
        // Three bytes: 0x800 to 0xFFFF without the surrogates.
        const __m512i c3 = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(w0, 12), _mm512_slli_epi16(t1, 6)), t2);
        const quint32 bad3 = _mm512_mask_cmplt_epu16_mask(lead3, c3, _mm512_set1_epi16(0x800))
                             | _mm512_mask_cmpeq_epi16_mask(lead3, _mm512_and_si512(c3, _mm512_set1_epi16(short(0xF800))),
                                                            _mm512_set1_epi16(short(0xD800)));
        // Four bytes: the code point shifted right by 10, 0x40 to 0x43F.
        const __m512i high10 = _mm512_or_si512(
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(w0, _mm512_set1_epi16(7)), 8), _mm512_slli_epi16(t1, 2)),
            _mm512_srli_epi16(t2, 4));
        const quint32 bad4 = _mm512_mask_cmplt_epu16_mask(lead4, high10, _mm512_set1_epi16(0x40))
                             | _mm512_mask_cmpgt_epu16_mask(lead4, high10, _mm512_set1_epi16(0x43F));
        if ((never | bad3 | bad4 | (quint32(owned) ^ continuation)) != 0)
            return -1;
        const quint32 lowSurrogates = (lead4 << 1) | pendingLow;
        const quint32 keep = ~continuation | lowSurrogates;
        if constexpr (Output) {
            const __m512i c2 = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(w0, _mm512_set1_epi16(0x1F)), 6), t1);
            const __m512i high = _mm512_add_epi16(high10, _mm512_set1_epi16(short(0xD7C0)));
            // At the position after a four-byte lead, t1 and t2 are its third and fourth bytes.
            const __m512i low = _mm512_or_si512(
                _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(t1, _mm512_set1_epi16(0xF)), 6), t2),
                _mm512_set1_epi16(short(0xDC00)));
            __m512i values = w0;
            values = _mm512_mask_mov_epi16(values, lead2, c2);
            values = _mm512_mask_mov_epi16(values, lead3, c3);
            values = _mm512_mask_mov_epi16(values, lead4, high);
            values = _mm512_mask_mov_epi16(values, lowSurrogates, low);
            _mm512_storeu_si512(dst + written, _mm512_maskz_compress_epi16(keep, values));
        }
        written += _mm_popcnt_u32(keep);
        carry = owned >> 32;
        pendingLow = lead4 >> 31;
        p += 32;
    }
    // The bytes that the last sequence of the last chunk owns beyond it.
    const int carried = carry ? 64 - int(__builtin_clzll(carry)) : 0;
    for (int k = 0; k < carried; ++k) {
        if (p + k >= end || !isContinuation(p[k]))
            return -1;
    }
    if (pendingLow) {
        if constexpr (Output)
            dst[written] = char16_t(0xDC00 | ((p[1] & 0xF) << 6) | (p[2] & 0x3F));
        ++written;
    }
    const qsizetype rest = finishUtf8(p + carried, end, Output ? dst + written : nullptr);
    return rest < 0 ? -1 : written + rest;
}

// Windows-1252 to UTF-16, 32 bytes at once: the bytes 0x80 to 0x9F take
// their characters from the table held in one register.
CORVALA_WIDE_TARGET void wideAnsiToUtf16(const uchar* p, qsizetype size, char16_t* d)
{
    const __m512i table = _mm512_loadu_si512(windows1252High);
    const __m256i byte80 = _mm256_set1_epi8(char(0x80));
    const __m256i byteA0 = _mm256_set1_epi8(char(0xA0));
    qsizetype i = 0;
    for (; size - i >= 32; i += 32) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __mmask32 high = _mm256_cmpge_epu8_mask(raw, byte80) & _mm256_cmplt_epu8_mask(raw, byteA0);
        const __m512i units = _mm512_cvtepu8_epi16(raw);
        _mm512_storeu_si512(d + i, _mm512_mask_permutexvar_epi16(units, high, units, table));
    }
    ansiToUtf16Portable(p + i, size - i, d + i);
}

// UTF-16 to Windows-1252, 32 units at once while every unit stands for its
// own byte; any other stretch goes through the table search.
CORVALA_WIDE_TARGET qsizetype wideUtf16ToAnsi(const char16_t* s, qsizetype size, char* d)
{
    const __m512i limit80 = _mm512_set1_epi16(0x80);
    const __m512i limitA0 = _mm512_set1_epi16(0xA0);
    const __m512i limitFF = _mm512_set1_epi16(0xFF);
    qsizetype i = 0;
    while (size - i >= 32) {
        const __m512i units = _mm512_loadu_si512(s + i);
        const __mmask32 same = _mm512_cmplt_epu16_mask(units, limit80)
                               | (_mm512_cmpge_epu16_mask(units, limitA0) & _mm512_cmple_epu16_mask(units, limitFF));
        if (same == 0xFFFFFFFFu) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm512_cvtepi16_epi8(units));
            i += 32;
            continue;
        }
        const qsizetype done = utf16ToAnsiPortable(s, i + 32, d, i);
        if (done < i + 32)
            return done;
        i += 32;
    }
    return utf16ToAnsiPortable(s, size, d, i);
}

// UTF-16 to UTF-8, 16 units at once: each unit gets the (up to four) bytes it
// stands for in its own 32-bit lane, a high surrogate those of its pair and
// the low surrogate none, and the bytes in use are then packed together.
CORVALA_WIDE_TARGET qsizetype wideUtf16ToUtf8(const char16_t* s, qsizetype size, char* dst)
{
    const char16_t* const end = s + size;
    char* d = dst;
    quint32 lowFirst = 0; // 1: the first unit is the low half of a pair begun before
    const __m256i ascii80 = _mm256_set1_epi16(0x80);
    const __m512i mask3F = _mm512_set1_epi32(0x3F);
    const __m512i surrogateBits = _mm512_set1_epi32(0xF800);
    const __m512i halfBits = _mm512_set1_epi32(0xFC00);
    // While 32 units are left, the 64 bytes stored stay inside the room of
    // three bytes per unit, and the load of the next units stays inside the text.
    while (end - s >= 32) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        if ((_mm256_cmpge_epu16_mask(raw, ascii80) | lowFirst) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_cvtepi16_epi8(raw));
            d += 16;
            s += 16;
            continue;
        }
        const __m512i u = _mm512_cvtepu16_epi32(raw);
        const __m512i n = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1)));
        const quint32 one = _mm512_cmplt_epu32_mask(u, _mm512_set1_epi32(0x80));
        const quint32 two = _mm512_cmplt_epu32_mask(u, _mm512_set1_epi32(0x800)) & ~one;
        const quint32 surrogate = _mm512_cmpeq_epi32_mask(_mm512_and_si512(u, surrogateBits), _mm512_set1_epi32(0xD800));
        const quint32 high = _mm512_cmpeq_epi32_mask(_mm512_and_si512(u, halfBits), _mm512_set1_epi32(0xD800));
        const quint32 nextLow = _mm512_cmpeq_epi32_mask(_mm512_and_si512(n, halfBits), _mm512_set1_epi32(0xDC00));
        const quint32 three = 0xFFFF & ~one & ~two & ~surrogate;
        const quint32 pairStart = high & nextLow;
        const quint32 pairEnd = ((pairStart << 1) | lowFirst) & 0xFFFF;
        if ((surrogate & ~pairStart & ~pairEnd) != 0)
            return -1;

        const __m512i cont0 = _mm512_or_si512(_mm512_and_si512(u, mask3F), _mm512_set1_epi32(0x80));
        const __m512i cont6 = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(u, 6), mask3F), _mm512_set1_epi32(0x80));
        const __m512i bytes2 = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(u, 6), _mm512_set1_epi32(0xC0)),
                                               _mm512_slli_epi32(cont0, 8));
        const __m512i bytes3 = _mm512_or_si512(
            _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(u, 12), _mm512_set1_epi32(0xE0)), _mm512_slli_epi32(cont6, 8)),
            _mm512_slli_epi32(cont0, 16));
        const __m512i cp = _mm512_sub_epi32(_mm512_add_epi32(_mm512_slli_epi32(u, 10), n), _mm512_set1_epi32(0x35FDC00));
        const __m512i bytes4 = _mm512_or_si512(
            _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(cp, 18), _mm512_set1_epi32(0xF0)),
                            _mm512_slli_epi32(_mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(cp, 12), mask3F),
                                                              _mm512_set1_epi32(0x80)), 8)),
            _mm512_or_si512(_mm512_slli_epi32(_mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(cp, 6), mask3F),
                                                              _mm512_set1_epi32(0x80)), 16),
                            _mm512_slli_epi32(_mm512_or_si512(_mm512_and_si512(cp, mask3F), _mm512_set1_epi32(0x80)), 24)));
        __m512i values = u;
        values = _mm512_mask_mov_epi32(values, two, bytes2);
        values = _mm512_mask_mov_epi32(values, three, bytes3);
        values = _mm512_mask_mov_epi32(values, pairStart, bytes4);
        __m512i used = _mm512_set1_epi32(0xFF);
        used = _mm512_mask_mov_epi32(used, two, _mm512_set1_epi32(0xFFFF));
        used = _mm512_mask_mov_epi32(used, three, _mm512_set1_epi32(0xFFFFFF));
        used = _mm512_mask_mov_epi32(used, pairStart, _mm512_set1_epi32(-1));
        used = _mm512_mask_mov_epi32(used, pairEnd, _mm512_setzero_si512());
        const __mmask64 keep = _mm512_test_epi8_mask(used, used);
        _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(keep, values));
        d += _mm_popcnt_u64(keep);
        lowFirst = pairStart >> 15;
        s += 16;
    }
    s += lowFirst;
    const qsizetype rest = finishUtf16ToUtf8(s, end, d);
    return rest < 0 ? -1 : (d - dst) + rest;
}

#undef CORVALA_WIDE_TARGET
#pragma GCC diagnostic pop

// Every extension named in CORVALA_WIDE_TARGET must be checked here: the
// compiler may use any of them anywhere in those functions.
bool wideSupported()
{
    static const bool supported = [] {
        __builtin_cpu_init(); // safe even if first asked from a static initialiser
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f")
               && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
               && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi")
               && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    return supported;
}

#endif

} // namespace

namespace textencoding_internal {

bool pathAvailable(CodePath path)
{
    switch (path) {
    case CodePath::Best:
    case CodePath::Portable:
        return true;
    case CodePath::Wide:
#if defined(CORVALA_WIDE)
        return wideSupported();
#else
        return false;
#endif
    }
    return false;
}

bool isValidUtf8(const char* data, qsizetype size, CodePath path)
{
#if defined(CORVALA_WIDE)
    if (path != CodePath::Portable && wideSupported()) {
        const uchar* p = reinterpret_cast<const uchar*>(data);
        return wideUtf8<false>(p, p + size, nullptr) >= 0;
    }
#else
    Q_UNUSED(path);
#endif
    return isValidUtf8Blocks(data, size);
}

qsizetype utf8ToUtf16(const char* data, qsizetype size, char16_t* dst, CodePath path)
{
#if defined(CORVALA_WIDE)
    if (path != CodePath::Portable && wideSupported()) {
        const uchar* p = reinterpret_cast<const uchar*>(data);
        return wideUtf8<true>(p, p + size, dst);
    }
#else
    Q_UNUSED(path);
#endif
    return utf8ToUtf16Blocks(data, size, dst);
}

void ansiToUtf16(const char* data, qsizetype size, char16_t* dst, CodePath path)
{
    const uchar* p = reinterpret_cast<const uchar*>(data);
#if defined(CORVALA_WIDE)
    if (path != CodePath::Portable && wideSupported()) {
        wideAnsiToUtf16(p, size, dst);
        return;
    }
#else
    Q_UNUSED(path);
#endif
    ansiToUtf16Portable(p, size, dst);
}

qsizetype utf16ToAnsi(const char16_t* text, qsizetype size, char* dst, CodePath path)
{
#if defined(CORVALA_WIDE)
    if (path != CodePath::Portable && wideSupported())
        return wideUtf16ToAnsi(text, size, dst);
#else
    Q_UNUSED(path);
#endif
    return utf16ToAnsiPortable(text, size, dst);
}

qsizetype utf16ToUtf8(const char16_t* text, qsizetype size, char* dst, CodePath path)
{
#if defined(CORVALA_WIDE)
    if (path != CodePath::Portable && wideSupported())
        return wideUtf16ToUtf8(text, size, dst);
#else
    Q_UNUSED(path);
#endif
    return utf16ToUtf8Portable(text, size, dst);
}

} // namespace textencoding_internal

namespace {

using textencoding_internal::CodePath;

bool decodeUtf8(const char* data, qsizetype size, QString* out)
{
    QString text(size, Qt::Uninitialized);
    adviseLargeBuffer(text.data(), size * 2);
    const qsizetype units = textencoding_internal::utf8ToUtf16(data, size, reinterpret_cast<char16_t*>(text.data()), CodePath::Best);
    if (units < 0) // let the toolkit place the replacement characters
        return decodeWithConverter(data, size, QStringConverter::Utf8, out);
    text.truncate(units);
    *out = std::move(text);
    return true;
}

bool decodeUtf16(const char* data, qsizetype size, QStringConverter::Encoding encoding, QString* out)
{
    const bool ok = decodeWithConverter(data, size & ~qsizetype(1), encoding, out);
    if (size % 2 == 0)
        return ok;
    // A final odd byte is half a code unit: the text is incomplete.
    out->append(QChar::ReplacementCharacter);
    return false;
}

void decodeAnsi(const QByteArray& bytes, QString* out)
{
    const qsizetype size = bytes.size();
    QString text(size, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(text.data());
    adviseLargeBuffer(d, size * 2);
    textencoding_internal::ansiToUtf16(bytes.constData(), size, d, CodePath::Best);
    *out = std::move(text);
}

bool encodeAnsi(const QString& text, QByteArray* out)
{
    const qsizetype size = text.size();
    out->resize(size);
    adviseLargeBuffer(out->data(), size);
    const qsizetype written = textencoding_internal::utf16ToAnsi(
        reinterpret_cast<const char16_t*>(text.constData()), size, out->data(), CodePath::Best);
    if (written == size)
        return true;
    out->truncate(written); // the bytes of the characters before the first one without a byte
    return false;
}

// The UTF-8 form of the text, after the prefix. The same bytes as the
// toolkit's conversion, which is left to do the rare text that holds an
// unpaired surrogate.
void encodeUtf8(const QString& text, const QByteArray& prefix, QByteArray* out)
{
    const qsizetype size = text.size();
    out->resize(prefix.size() + 3 * size);
    char* d = out->data();
    adviseLargeBuffer(d, out->size());
    std::memcpy(d, prefix.constData(), size_t(prefix.size()));
    const qsizetype written = textencoding_internal::utf16ToUtf8(
        reinterpret_cast<const char16_t*>(text.constData()), size, d + prefix.size(), CodePath::Best);
    if (written >= 0)
        out->truncate(prefix.size() + written);
    else
        *out = prefix + text.toUtf8();
}

void encodeUtf16(const QString& text, bool bigEndian, QByteArray* out)
{
    const qsizetype units = text.size();
    out->resize(2 * units + 2);
    char* d = out->data();
    adviseLargeBuffer(d, out->size());
    if (bigEndian) {
        std::memcpy(d, utf16BeBom, 2);
        qToBigEndian<quint16>(text.constData(), units, d + 2);
    } else {
        std::memcpy(d, utf16LeBom, 2);
        qToLittleEndian<quint16>(text.constData(), units, d + 2);
    }
}

} // namespace

QString encodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Ansi:
        return QStringLiteral("ANSI");
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Utf8Bom:
        return QStringLiteral("UTF-8-BOM");
    case TextEncoding::Utf16BeBom:
        return QStringLiteral("UTF-16 BE BOM");
    case TextEncoding::Utf16LeBom:
        return QStringLiteral("UTF-16 LE BOM");
    }
    return QString();
}

bool encodeText(const QString& text, TextEncoding encoding, QByteArray* out)
{
    if (!out)
        return false;
    out->clear();
    switch (encoding) {
    case TextEncoding::Utf8:
        encodeUtf8(text, QByteArray(), out);
        return true;
    case TextEncoding::Utf8Bom:
        encodeUtf8(text, QByteArray(utf8Bom, 3), out);
        return true;
    case TextEncoding::Utf16BeBom:
        encodeUtf16(text, true, out);
        return true;
    case TextEncoding::Utf16LeBom:
        encodeUtf16(text, false, out);
        return true;
    case TextEncoding::Ansi:
        return encodeAnsi(text, out);
    }
    return false;
}

bool decodeText(const QByteArray& bytes, TextEncoding encoding, QString* out)
{
    if (!out)
        return false;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    switch (encoding) {
    case TextEncoding::Ansi:
        decodeAnsi(bytes, out);
        return true;
    case TextEncoding::Utf8:
        return decodeUtf8(data, size, out);
    case TextEncoding::Utf8Bom: {
        const qsizetype skip = startsWith(bytes, utf8Bom, 3) ? 3 : 0;
        return decodeUtf8(data + skip, size - skip, out);
    }
    case TextEncoding::Utf16BeBom: {
        const qsizetype skip = startsWith(bytes, utf16BeBom, 2) ? 2 : 0;
        return decodeUtf16(data + skip, size - skip, QStringConverter::Utf16BE, out);
    }
    case TextEncoding::Utf16LeBom: {
        const qsizetype skip = startsWith(bytes, utf16LeBom, 2) ? 2 : 0;
        return decodeUtf16(data + skip, size - skip, QStringConverter::Utf16LE, out);
    }
    }
    return false;
}

TextEncoding detectEncoding(const QByteArray& bytes)
{
    if (startsWith(bytes, utf8Bom, 3))
        return TextEncoding::Utf8Bom;
    if (startsWith(bytes, utf16BeBom, 2))
        return TextEncoding::Utf16BeBom;
    if (startsWith(bytes, utf16LeBom, 2))
        return TextEncoding::Utf16LeBom;
    // The same rules as decoding as UTF-8, without building the text.
    if (textencoding_internal::isValidUtf8(bytes.constData(), bytes.size(), CodePath::Best))
        return TextEncoding::Utf8;
    return TextEncoding::Ansi;
}

bool looksBinary(const QByteArray& bytes, TextEncoding encoding)
{
    constexpr qsizetype sample = 64 * 1024;
    qsizetype controls = 0;
    qsizetype examined = 0;
    // Counts one character; false for a NUL, which settles it.
    const auto examine = [&](char32_t c) {
        ++examined;
        if (c == 0)
            return false;
        const bool textControl = c == u'\t' || c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C
                                 || c == 0x08 || c == 0x1B;
        if ((c < 0x20 && !textControl) || c == 0x7F)
            ++controls;
        return true;
    };
    if (encoding == TextEncoding::Utf16BeBom || encoding == TextEncoding::Utf16LeBom) {
        // Two bytes a character: the zero halves of ASCII are no NULs.
        const bool big = encoding == TextEncoding::Utf16BeBom;
        const qsizetype skip = startsWith(bytes, big ? utf16BeBom : utf16LeBom, 2) ? 2 : 0;
        const qsizetype end = skip + ((qMin(bytes.size(), skip + sample) - skip) & ~qsizetype(1));
        const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
        for (qsizetype i = skip; i < end; i += 2) {
            const char16_t unit = big ? char16_t((p[i] << 8) | p[i + 1]) : char16_t(p[i] | (p[i + 1] << 8));
            if (!examine(unit))
                return true;
        }
    } else {
        const qsizetype skip = encoding == TextEncoding::Utf8Bom && startsWith(bytes, utf8Bom, 3) ? 3 : 0;
        const qsizetype end = qMin(bytes.size(), skip + sample);
        const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
        // In UTF-8 and ANSI alike, a control character is its own byte.
        for (qsizetype i = skip; i < end; ++i) {
            if (!examine(p[i]))
                return true;
        }
    }
    return controls * 10 > examined;
}
