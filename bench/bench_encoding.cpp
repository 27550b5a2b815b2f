#include "bench/benchmark.h"
#include "editing/textencoding.h"
#include "editing/textencoding_p.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr qsizetype textSize = 64 * 1024 * 1024;
constexpr int rounds = 5;

// Builds about 64 MiB of text from lines of words picked by a fixed
// pseudo-random sequence, so every run measures the same bytes.
QByteArray generateText(const std::vector<QByteArray>& plainWords,
                        const std::vector<QByteArray>& accentedWords, int accentedPercent)
{
    QByteArray text;
    text.reserve(textSize + 256);
    quint32 seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    while (text.size() < textSize) {
        QByteArray line;
        const int words = 6 + int(next() % 11);
        for (int w = 0; w < words; ++w) {
            const bool accented = int(next() % 100) < accentedPercent;
            const auto& pool = accented ? accentedWords : plainWords;
            if (w > 0)
                line += ' ';
            line += pool[next() % pool.size()];
        }
        line += '\n';
        if (text.size() + line.size() > textSize)
            break;
        text += line;
    }
    return text;
}

double nonAsciiPercent(const QByteArray& bytes)
{
    const auto count = std::count_if(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; });
    return 100.0 * double(count) / double(bytes.size());
}

// Median throughput in MB/s (10^6 bytes) of a step over the given byte count.
double throughput(qsizetype bytes, const std::function<void()>& step)
{
    std::vector<double> rates;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        rates.push_back(double(bytes) / 1e6 / seconds);
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "bench_encoding: %s\n", what);
        std::exit(1);
    }
}

} // namespace

CORVALA_BENCHMARK(encoding_utf8)
{
    const std::vector<QByteArray> plain = {
        "il", "codice", "sorgente", "return", "value;", "int", "x", "=", "42;", "{", "}",
        "della", "funzione", "per", "una", "di", "e", "che", "const", "auto&", "//", "testo",
    };
    const std::vector<QByteArray> accented = {
        "perché", "città", "è", "più", "naïve", "façade", "€ 12,50", "Ελληνικά", "Привет",
        "日本語", "中文字符", "한국어", "😀", "🚀✓", "“citazione”", "—",
    };
    const QByteArray bytes = generateText(plain, accented, 20);
    report("utf8_text_nonascii_bytes", nonAsciiPercent(bytes), "%");

    TextEncoding detected = TextEncoding::Ansi;
    report("detect_utf8_64mib", throughput(bytes.size(), [&] { detected = detectEncoding(bytes); }), "MB/s");
    require(detected == TextEncoding::Utf8, "the UTF-8 text was not detected as UTF-8");

    QString text;
    bool ok = false;
    report("decode_utf8_64mib", throughput(bytes.size(), [&] {
               QString fresh;
               ok = decodeText(bytes, TextEncoding::Utf8, &fresh);
               text = std::move(fresh);
           }), "MB/s");
    require(ok, "the UTF-8 text did not decode");

    report("open_utf8_64mib", throughput(bytes.size(), [&] {
               QString fresh;
               ok = decodeText(bytes, detectEncoding(bytes), &fresh);
           }), "MB/s");

    QByteArray encoded;
    report("encode_utf8_64mib", throughput(bytes.size(), [&] {
               QByteArray fresh;
               ok = encodeText(text, TextEncoding::Utf8, &fresh);
               encoded = std::move(fresh);
           }), "MB/s");
    require(ok && encoded == bytes, "the UTF-8 text did not encode back to its bytes");

    // The conversion alone, into a buffer already in memory, on the fastest
    // way and on the one taken by processors without AVX-512.
    using textencoding_internal::CodePath;
    std::vector<char16_t> buffer(size_t(bytes.size()));
    for (const auto& [name, path] : {std::pair{"utf8_to_utf16_warm", CodePath::Best},
                                     std::pair{"utf8_to_utf16_warm_portable", CodePath::Portable}}) {
        qsizetype count = 0;
        report(name, throughput(bytes.size(), [&, path = path] {
                   count = textencoding_internal::utf8ToUtf16(bytes.constData(), bytes.size(), buffer.data(), path);
               }), "MB/s");
        require(count == text.size() && QStringView(buffer.data(), count) == text, "a way of decoding differs");
        ok = false;
        report(QString::fromLatin1(name).replace("utf8_to_utf16", "check_utf8"), throughput(bytes.size(), [&, path = path] {
                   ok = textencoding_internal::isValidUtf8(bytes.constData(), bytes.size(), path);
               }), "MB/s");
        require(ok, "a way of checking refused the UTF-8 text");
    }
}

CORVALA_BENCHMARK(encoding_ansi)
{
    const std::vector<QByteArray> plain = {
        "il", "codice", "sorgente", "return", "value;", "int", "x", "=", "42;", "{", "}",
        "della", "funzione", "per", "una", "di", "e", "che", "const", "auto&", "//", "testo",
    };
    const std::vector<QByteArray> accented = {
        "perch\xE9", "citt\xE0", "\xE8", "pi\xF9", "na\xEFve", "fa\xE7" "ade", "\x80 12,50",
        "\x93" "citazione\x94", "\x97", "\xA7 3", "\xBD", "Stra\xDF" "e", "\x85",
    };
    const QByteArray bytes = generateText(plain, accented, 20);
    report("ansi_text_nonascii_bytes", nonAsciiPercent(bytes), "%");

    // Detection stops at the first byte that is not UTF-8, near the start:
    // its time, not a rate over the whole text, is what tells.
    TextEncoding detected = TextEncoding::Utf8;
    QElapsedTimer detectTimer;
    detectTimer.start();
    detected = detectEncoding(bytes);
    report("detect_ansi_64mib", double(detectTimer.nsecsElapsed()) / 1e3, "us");
    require(detected == TextEncoding::Ansi, "the Windows-1252 text was not detected as ANSI");

    QString text;
    bool ok = false;
    report("decode_ansi_64mib", throughput(bytes.size(), [&] {
               QString fresh;
               ok = decodeText(bytes, TextEncoding::Ansi, &fresh);
               text = std::move(fresh);
           }), "MB/s");
    require(ok, "the Windows-1252 text did not decode");

    report("open_ansi_64mib", throughput(bytes.size(), [&] {
               QString fresh;
               ok = decodeText(bytes, detectEncoding(bytes), &fresh);
           }), "MB/s");

    QByteArray encoded;
    report("encode_ansi_64mib", throughput(bytes.size(), [&] {
               QByteArray fresh;
               ok = encodeText(text, TextEncoding::Ansi, &fresh);
               encoded = std::move(fresh);
           }), "MB/s");
    require(ok && encoded == bytes, "the Windows-1252 text did not encode back to its bytes");
}
