#pragma once

#include <QByteArray>
#include <QString>

// The encodings a text document can be read and written in.
enum class TextEncoding {
    Ansi = 0,        // Windows-1252
    Utf8 = 1,        // default for new documents
    Utf8Bom = 2,
    Utf16BeBom = 3,
    Utf16LeBom = 4,
};

QString encodingName(TextEncoding encoding);
bool encodeText(const QString& text, TextEncoding encoding, QByteArray* out);
bool decodeText(const QByteArray& bytes, TextEncoding encoding, QString* out);
TextEncoding detectEncoding(const QByteArray& bytes);

// True when the bytes look like a program or other binary data rather than
// text in `encoding`: the first 64 KiB (as characters of that encoding) hold
// a NUL, or more than one in ten of them are control characters other than
// those text uses (tab, line and page breaks, backspace, escape).
bool looksBinary(const QByteArray& bytes, TextEncoding encoding);
