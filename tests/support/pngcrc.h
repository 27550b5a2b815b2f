#pragma once

// The checksum a PNG chunk ends with (CRC-32 of its type and data), for tests
// that build or alter PNG bytes by hand.

#include <QByteArrayView>
#include <QtGlobal>

namespace corvala::test {

inline quint32 pngCrc32(QByteArrayView data)
{
    quint32 crc = 0xffffffffu;
    for (char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace corvala::test
