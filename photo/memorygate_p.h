#pragma once

#include <QMutex>
#include <QWaitCondition>

// Keeps the images that worker threads hold at one time within a budget of
// bytes. A reservation larger than the whole budget is granted when nothing
// else is held, so every piece of work is done in the end.
class MemoryGate
{
public:
    explicit MemoryGate(qint64 budget)
        : capacity(budget)
    {
    }
    MemoryGate(const MemoryGate&) = delete;
    MemoryGate& operator=(const MemoryGate&) = delete;

    void acquire(qint64 bytes)
    {
        QMutexLocker lock(&mutex);
        while (used > 0 && used + bytes > capacity)
            freed.wait(&mutex);
        used += bytes;
    }

    void setBudget(qint64 budget)
    {
        QMutexLocker lock(&mutex);
        capacity = budget;
        freed.wakeAll();
    }

    void release(qint64 bytes)
    {
        QMutexLocker lock(&mutex);
        used -= bytes;
        freed.wakeAll();
    }

private:
    QMutex mutex;
    QWaitCondition freed;
    qint64 capacity;
    qint64 used = 0;
};

// One reservation of the gate for the time it lives.
class MemoryReservation
{
public:
    MemoryReservation(MemoryGate& gate, qint64 bytes)
        : gate(gate)
        , bytes(bytes)
    {
        gate.acquire(bytes);
    }
    ~MemoryReservation() { gate.release(bytes); }
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

private:
    MemoryGate& gate;
    const qint64 bytes;
};

