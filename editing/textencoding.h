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
