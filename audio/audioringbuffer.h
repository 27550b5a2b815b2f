#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// A lock-free byte ring for exactly one producer thread and one consumer
// thread. Pushes are all or nothing; neither side allocates or blocks.
class AudioRingBuffer
{
public:
    explicit AudioRingBuffer(std::size_t capacity);

    AudioRingBuffer(const AudioRingBuffer&) = delete;
    AudioRingBuffer& operator=(const AudioRingBuffer&) = delete;

    // Producer side: copies all `size` bytes, or nothing when they do not fit.
    bool push(const char* data, std::size_t size);
    // Consumer side: copies up to `maxSize` bytes in stream order.
    std::size_t pop(char* out, std::size_t maxSize);
    // Bytes pushed and not yet popped.
    std::size_t available() const;
    std::size_t capacity() const { return storage.size(); }

private:
    std::vector<char> storage;
    std::atomic<std::uint64_t> writeTotal{0};
    std::atomic<std::uint64_t> readTotal{0};

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
                  "the audio ring needs lock-free 64-bit counters");
};
