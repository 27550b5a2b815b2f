#pragma once

// The peak resident memory of the test process, for checks that a hostile
// input costs no great amount of memory (Linux; -1 where it cannot be read).

#include <QByteArray>
#include <QFile>

namespace corvala::test {

// Peak resident memory since the last reset, in KiB.
inline qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a new peak.
inline void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace corvala::test
