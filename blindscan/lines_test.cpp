/*
 * Checks the line writer, the clock and sleep helpers and the frequency arithmetic against real
 * threads, signals, pipes and /dev/full. Each test but the sleep one starts from resetScanContext,
 * because the writer's mutex, the stop flag and the settings live in the global g_scan. Tests that
 * redirect the output themselves set it back to null before they close their stream.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <signal.h>

#include <string>
#include <thread>

#include "frequency.h"
#include "lines.h"
#include "test-support.h"

TEST(Lines, TwoThreadsWriteWholeLinesOnly)
{
    resetScanContext();
    LineCapture capture;
    // Long enough that a line split into several writes would show.
    const std::string filler(600, 'x');
    auto writer = [&filler](char tag) {
        for (int i = 0; i < 2000; i++)
            emitLine("JURNAL %c %d %s", tag, i, filler.c_str());
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    std::string text = capture.text();
    int counts[2] = {0, 0};
    for (const std::string &line : capture.lines()) {
        char tag;
        int index;
        ASSERT_EQ(sscanf(line.c_str(), "JURNAL %c %d", &tag, &index), 2) << line;
        // Rebuilding the line from its parsed tag and index catches text of the other thread
        // anywhere in it, not just at the start.
        ASSERT_EQ(line, "JURNAL " + std::string(1, tag) + " " + std::to_string(index) + " " + filler);
        counts[tag - 'a']++;
    }
    EXPECT_EQ(counts[0], 2000);
    EXPECT_EQ(counts[1], 2000);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_FALSE(g_scan.stopRequested);
}

TEST(Lines, FailedOutputRaisesTheStopAndWritesOn)
{
    resetScanContext();
    // Writes to /dev/full fail with ENOSPC. The short line fits the stdio buffer, so the error
    // appears only when emitLine flushes.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    lines_set_output(full);
    emitLine("PROGRES %d %d", 1, 0);
    EXPECT_TRUE(g_scan.stopRequested);
    emitLine("PROGRES %d %d", 2, 0);  // attempted again, changes nothing
    EXPECT_TRUE(g_scan.stopRequested);
    // The writer must let go of the stream before fclose frees it.
    lines_set_output(nullptr);
    fclose(full);
}

TEST(Lines, ThirtyTwoBitValuesPrintAsOnTheTarget)
{
    resetScanContext();
    LineCapture capture;
    // "%ld" of an unsigned 32-bit value on the 32-bit target shows it signed.
    uint32_t stored = 0xFFFFFFFF;
    emitLine("PROFIL %d %d 0x%x %s 0x%x 0x%x", 0, static_cast<int32_t>(stored), stored, "X", 0xC4u, 0u);
    emitLine("GATA %d %llu", 3, static_cast<Count64>(1) << 40);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"PROFIL 0 -1 0xffffffff X 0xc4 0x0", "GATA 3 1099511627776"}));
}

static void ignoreSignal(int) {}

TEST(Lines, SleepOutlastsASignal)
{
    struct sigaction action = {};
    action.sa_handler = ignoreSignal;  // a handler, so nanosleep sees EINTR
    sigaction(SIGUSR1, &action, nullptr);
    pthread_t sleeper = pthread_self();
    std::thread poke([sleeper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(sleeper, SIGUSR1);
    });
    // The signal arrives about 100 ms into the 400 ms sleep, so a sleep that did not resume would
    // fail the lower bound. The upper bound is wide to allow for a busy machine.
    Count64 start = monotonicMs();
    sleepMs(400);
    Count64 slept = monotonicMs() - start;
    poke.join();
    EXPECT_GE(slept, 400u);
    EXPECT_LT(slept, 2000u);

    start = monotonicMs();
    sleepMs(0);
    EXPECT_LT(monotonicMs() - start, 5u);
}

TEST(FrequencyRule, OscillatorAndSides)
{
    resetScanContext();
    ScanSettings &s = g_scan.settings;
    ScanPass high = {0, 1, 950000, 2150000, 'H'};
    ScanPass low = {0, 0, 950000, 2150000, 'H'};
    EXPECT_EQ(localOscillatorFor(high), 10600u);
    EXPECT_EQ(localOscillatorFor(low), 9750u);
    // With both oscillators at 9750 the band no longer matters, so the high pass gets the same
    // value as the low one.
    s.loHighMhz = 9750;
    EXPECT_EQ(localOscillatorFor(high), 9750u);

    s.loLowMhz = 5150;
    s.loHighMhz = 5750;
    // Here the oscillator lies above the signal, so the intermediate frequency is subtracted:
    // 5750000 - 1000000 = 4750000 kHz. The next check adds instead: 9750000 + 1000000 = 10750000.
    EXPECT_EQ(radioFromIntermediate(localOscillatorFor(high) * 1000, 1000000), 4750000u);
    EXPECT_EQ(radioFromIntermediate(9750000, 1000000), 10750000u);

    uint32_t ifKhz = 0;
    EXPECT_TRUE(intermediateFromRadio(9750000, 10750000, &ifKhz));
    EXPECT_EQ(ifKhz, 1000000u);
    EXPECT_TRUE(intermediateFromRadio(5150000, 4000000, &ifKhz));
    EXPECT_EQ(ifKhz, 1150000u);
    // A marker value: the refused conversions below must leave the output untouched. They cover a
    // signal equal to the oscillator and one on the wrong side of it, for both kinds of
    // oscillator.
    ifKhz = 7;
    EXPECT_FALSE(intermediateFromRadio(9750000, 9750000, &ifKhz));
    EXPECT_FALSE(intermediateFromRadio(9750000, 9000000, &ifKhz));
    EXPECT_FALSE(intermediateFromRadio(5150000, 5150000, &ifKhz));
    EXPECT_FALSE(intermediateFromRadio(5150000, 6000000, &ifKhz));
    EXPECT_EQ(ifKhz, 7u);
}

TEST(Lines, BoundedLineGivesUpOnAStuckWriterOrAFullOutput)
{
    resetScanContext();
    {
        LineCapture capture;
        emitLine("PROGRES %d %d", 1, 0);
        EXPECT_TRUE(emitLineBounded("EROARE 4 blocat", 200));
        EXPECT_EQ(capture.text(), "PROGRES 1 0\nEROARE 4 blocat\n");
    }

    // A scan thread blocked inside a write holds the writer.
    pthread_mutex_lock(&g_scan.writerMutex);
    Count64 start = monotonicMs();
    EXPECT_FALSE(emitLineBounded("EROARE 4 blocat", 200));
    EXPECT_LT(monotonicMs() - start, 2000u);
    pthread_mutex_unlock(&g_scan.writerMutex);

    // A host that stopped reading: the pipe is full.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Non-blocking while the pipe is filled, so that the loop ends with a failed write instead of
    // hanging.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    while (write(ends[1], block, sizeof block) > 0) {
    }
    // Blocking again, as a host's pipe would be: now only the poll in emitLineBounded keeps the
    // call from getting stuck.
    fcntl(ends[1], F_SETFL, 0);
    FILE *out = fdopen(ends[1], "w");
    lines_set_output(out);
    start = monotonicMs();
    EXPECT_FALSE(emitLineBounded("EROARE 4 blocat", 200));
    EXPECT_LT(monotonicMs() - start, 2000u);
    lines_set_output(nullptr);
    // This also closes ends[1]. Nothing is buffered in the stream, since the bounded write
    // bypasses it, so fclose has nothing to flush into the full pipe.
    fclose(out);
    close(ends[0]);
}
