/*
 * Builds and reads one fixed WAV layout, a 16-byte fmt chunk followed directly by data, so that
 * every field sits at a known offset.
 */
#include "audio/wavheader.h"

#include <QDataStream>
#include <QIODevice>

QByteArray wavHeader(int channels, int sampleRate, quint32 dataBytes)
{
    QByteArray header;
    header.reserve(44);
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own 8-byte prologue: 44 - 8 = 36, so 32000 bytes of samples
    // give 32036.
    out << quint32(dataBytes + 36);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(sampleRate)
        << quint32(quint32(channels) * quint32(sampleRate) * 2u) << quint16(channels * 2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(dataBytes);
    return header;
}

WavInfo parseWavHeader(const QByteArray& bytes)
{
    WavInfo info;
    // The length is tested first, so the reads below stay inside the buffer. A WAV with another
    // chunk ahead of data is rejected, since data must stand at offset 36.
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt " || bytes.mid(36, 4) != "data")
        return info;
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 riffSize = 0, fmtSize = 0, rate = 0, byteRate = 0, dataBytes = 0;
    quint16 pcm = 0, channels = 0, align = 0, bits = 0;
    in.skipRawData(4);
    in >> riffSize;
    in.skipRawData(8);
    in >> fmtSize >> pcm >> channels >> rate >> byteRate >> align >> bits;
    in.skipRawData(4);
    in >> dataBytes;
    if (fmtSize != 16 || pcm != 1 || bits != 16 || channels == 0)
        return info;
    info.valid = true;
    info.channels = channels;
    info.sampleRate = int(rate);
    info.byteRate = byteRate;
    info.blockAlign = align;
    info.riffSize = riffSize;
    info.dataBytes = dataBytes;
    return info;
}
