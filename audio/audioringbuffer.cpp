/*
 * Passes bytes between two threads through a fixed array. The counters hold the totals ever
 * written and read: their difference is the fill level, their remainder by the capacity the place
 * in the array. Each side copies first and then publishes its own counter with release, so the
 * other side's acquire load also sees the bytes.
 */
#include "audio/audioringbuffer.h"

#include <algorithm>
#include <cstring>

// At least one byte, because positions are taken modulo the size.
AudioRingBuffer::AudioRingBuffer(std::size_t capacity)
    : storage(std::max<std::size_t>(capacity, 1), char(0))
{
}

bool AudioRingBuffer::push(const char* data, std::size_t size)
{
    if (size == 0)
        return true;
    const std::size_t cap = storage.size();
    const std::uint64_t written = writeTotal.load(std::memory_order_relaxed);
    const std::uint64_t read = readTotal.load(std::memory_order_acquire);
    const std::uint64_t freeSpace = read + cap - written;
    if (freeSpace < size)
        return false;
    const std::size_t start = std::size_t(written % cap);
    // With capacity 10, 8 bytes written and 5 to add, 2 go to the end and 3 to the front.
    const std::size_t first = std::min(size, cap - start);
    std::memcpy(storage.data() + start, data, first);
    if (first < size)
        std::memcpy(storage.data(), data + first, size - first);
    writeTotal.store(written + size, std::memory_order_release);
    return true;
}

std::size_t AudioRingBuffer::pop(char* out, std::size_t maxSize)
{
    const std::size_t cap = storage.size();
    const std::uint64_t read = readTotal.load(std::memory_order_relaxed);
    const std::uint64_t written = writeTotal.load(std::memory_order_acquire);
    const std::size_t n = std::size_t(std::min<std::uint64_t>(written - read, maxSize));
    if (n == 0)
        return 0;
    const std::size_t start = std::size_t(read % cap);
    const std::size_t first = std::min(n, cap - start);
    std::memcpy(out, storage.data() + start, first);
    if (first < n)
        std::memcpy(out + first, storage.data(), n - first);
    readTotal.store(read + n, std::memory_order_release);
    return n;
}

std::size_t AudioRingBuffer::available() const
{
    // Loaded first: a later read total could exceed the written one and wrap the difference.
    const std::uint64_t read = readTotal.load(std::memory_order_acquire);
    const std::uint64_t written = writeTotal.load(std::memory_order_acquire);
    return std::size_t(written - read);
}
