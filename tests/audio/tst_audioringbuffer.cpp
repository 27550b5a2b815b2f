/*
 * Checks a byte ring that takes a push whole or refuses it whole and hands bytes back in stream
 * order. Two table-driven tests run on one thread: they bring the ring to a chosen position or
 * fill level, push, and compare what popAll() drains with what went in. The last test puts a
 * producer thread against the test thread and derives each expected byte from its position in the
 * stream.
 */
#include "audio/audioringbuffer.h"
#include "tests/support/testenvironment.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <vector>

class TestAudioRingBuffer : public QObject
{
    Q_OBJECT

private:
    // Appends the count pop() returned, not the chunk size, so 8 bytes read with a chunk of 3 come
    // back as 3, 3 and 2. The first pop of zero bytes ends the loop, so no producer may still be
    // running.
    static QByteArray popAll(AudioRingBuffer& ring, std::size_t chunk)
    {
        QByteArray out;
        std::vector<char> buffer(chunk);
        while (std::size_t n = ring.pop(buffer.data(), buffer.size()))
            out.append(buffer.data(), qsizetype(n));
        return out;
    }

private Q_SLOTS:
    // Advances the ring by `offset` bytes, then pushes `data` (which crosses
    // the end of the storage when offset + size > capacity) and pops it back
    // in chunks of `chunk` bytes.
    void wrapAroundKeepsStreamOrder_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("chunk");
        QTest::newRow("no wrap") << 8 << 0 << QByteArray("abcdefgh") << 8;
        QTest::newRow("wrap by one") << 8 << 3 << QByteArray("abcdef") << 8;
        QTest::newRow("wrap, small pops") << 8 << 5 << QByteArray("abcdefgh") << 3;
        QTest::newRow("start exactly at end") << 8 << 8 << QByteArray("abcdefgh") << 5;
        QTest::newRow("capacity one") << 1 << 7 << QByteArray("z") << 1;
        // 7004 bytes of advance: 1000 full laps and 4 bytes more, so the 7 bytes that follow cross
        // the end.
        QTest::newRow("many laps") << 7 << 7 * 1000 + 4 << QByteArray("0123456") << 2;
    }
    void wrapAroundKeepsStreamOrder()
    {
        QFETCH(int, capacity);
        QFETCH(int, offset);
        QFETCH(QByteArray, data);
        QFETCH(int, chunk);
        AudioRingBuffer ring{std::size_t(capacity)};
        char scratch[16];
        // Each step empties the ring again, so an offset above the capacity works: 7004 on
        // capacity 7 is 1000 steps of 7 and one of 4. The literal and scratch hold 16 bytes, which
        // bounds the capacities the table may use.
        for (int moved = 0; moved < offset;) {
            const int step = std::min(capacity, offset - moved);
            QVERIFY(ring.push("xxxxxxxxxxxxxxxx", std::size_t(step)));
            QCOMPARE(ring.pop(scratch, sizeof scratch), std::size_t(step));
            moved += step;
        }
        QCOMPARE(ring.available(), std::size_t(0));
        QVERIFY(ring.push(data.constData(), std::size_t(data.size())));
        QCOMPARE(ring.available(), std::size_t(data.size()));
        QCOMPARE(popAll(ring, std::size_t(chunk)), data);
        QCOMPARE(ring.available(), std::size_t(0));
    }

    void oversizedPushIsRefusedWhole_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("refusedSize");
        QTest::newRow("empty ring, too big") << 4 << QByteArray() << 5;
        QTest::newRow("one byte short of room") << 8 << QByteArray("abcde") << 4;
        QTest::newRow("full ring") << 4 << QByteArray("abcd") << 1;
        QTest::newRow("capacity zero means one") << 0 << QByteArray("a") << 1;
    }
    void oversizedPushIsRefusedWhole()
    {
        QFETCH(int, capacity);
        QFETCH(QByteArray, before);
        QFETCH(int, refusedSize);
        AudioRingBuffer ring{std::size_t(capacity)};
        QVERIFY(ring.push(before.constData(), std::size_t(before.size())));
        const QByteArray refused(refusedSize, 'R');
        QVERIFY(!ring.push(refused.constData(), refused.size()));
        QCOMPARE(ring.available(), std::size_t(before.size()));
        // An empty push succeeds even when the ring is full, as in the "full ring" row.
        QVERIFY(ring.push("", 0));
        QCOMPARE(popAll(ring, 3), before);
        // After popping, exactly the capacity fits again.
        const QByteArray fill(qsizetype(ring.capacity()), 'F');
        QVERIFY(ring.push(fill.constData(), std::size_t(fill.size())));
        QVERIFY(!ring.push("x", 1));
    }

    // One producer and one consumer thread; the consumer checks that every
    // byte arrives once and in order. Bounded by a byte count and a deadline.
    void twoThreadsPassEveryByteInOrder()
    {
        AudioRingBuffer ring(4093);
        constexpr std::uint64_t total = 8 * 1024 * 1024;
        constexpr qint64 deadlineMs = 20000;
        std::atomic<bool> abort{false};
        QElapsedTimer clock;
        clock.start();

        std::thread producer([&] {
            std::uint64_t sent = 0;
            std::vector<char> block(1600);
            std::size_t size = 1;
            while (sent < total && !abort.load()) {
                // A block is at most 1499 + 6 = 1505 bytes, within the 1600 of the buffer. After a
                // refused push the size changes but sent does not, so the retry builds its bytes
                // from the same stream position.
                size = size % 1499 + 1 + (sent % 7);
                size = std::min<std::uint64_t>(size, total - sent);
                for (std::size_t i = 0; i < size; ++i)
                    block[i] = char((sent + i) % 251);
                if (ring.push(block.data(), size))
                    sent += size;
                else
                    std::this_thread::yield();
            }
        });

        std::uint64_t received = 0;
        std::uint64_t mismatches = 0;
        std::vector<char> buffer(997);
        while (received < total && clock.elapsed() < deadlineMs) {
            const std::size_t n = ring.pop(buffer.data(), buffer.size());
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (buffer[i] != char((received + i) % 251))
                    ++mismatches;
            }
            received += n;
        }
        // Must come before join(): if the deadline struck with the ring full, the producer would
        // retry its refused push for ever. The comparisons wait until after join() because a
        // failing one returns, and destroying a joinable thread terminates the program.
        abort.store(true);
        producer.join();
        QCOMPARE(mismatches, std::uint64_t(0));
        QCOMPARE(received, total);
        QCOMPARE(ring.available(), std::size_t(0));
    }
};

CORVALA_TEST_MAIN(TestAudioRingBuffer)
#include "tst_audioringbuffer.moc"
