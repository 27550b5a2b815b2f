#pragma once

#include <QByteArray>
#include <QtGlobal>

// The 44-byte header of a 16-bit PCM WAV file (little-endian).
QByteArray wavHeader(int channels, int sampleRate, quint32 dataBytes);

struct WavInfo
{
    bool valid = false;     // "RIFF"/"WAVE"/"fmt "/"data", PCM, 16 bits
    int channels = 0;
    int sampleRate = 0;
    quint32 byteRate = 0;
    int blockAlign = 0;
    quint32 riffSize = 0;
    quint32 dataBytes = 0;
};

// Reads back a header written by wavHeader(); `valid` is false for anything else.
WavInfo parseWavHeader(const QByteArray& bytes);
