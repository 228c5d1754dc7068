// The benchmark's peer: the plainest blind scan on the same frontend, a
// tuning at every step position of every rate, without the scanner's
// exclusion zones, known transponders or centre and rate refinement. It uses
// the scanner's own tuning, lock wait, LNB set-up and duplicate rule, so the
// two differ only in where they tune.
//
//   blindscan-plain-sweep --trecere L,B,S,E... [--rate r1,r2,...] [--lo-jos M] [--lo-sus M] [--pasi-ms N]
//
// Writes "TP", "JURNAL trecere" and "GATA" lines like the scanner.
#include <fcntl.h>
#include <unistd.h>

#include "bookkeeping.h"
#include "frequency.h"
#include "frontend.h"
#include "lines.h"
#include "lnb-diseqc.h"
#include "options.h"
#include "steps-geometry.h"
#include "steps-tuning.h"

int main(int argc, char **argv)
{
    OptionsResult options = options_parse(argc, argv, g_scan.settings);
    if (options.outcome != OptionsOutcome::Accepted) {
        emitLine("EROARE 2 %s", options.errorWord ? options.errorWord : "argument-gresit");
        return 2;
    }
    const ScanSettings &s = g_scan.settings;
    RunState &run = g_scan.run;
    char path[kPathMax];
    frontend_path(s.tuner, path);
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        emitLine("EROARE 1 frontend-deschidere");
        return 1;
    }
    const Count64 start = monotonicMs();
    for (int32_t i = 0; i < s.passCount; i++) {
        const ScanPass &pass = s.passes[i];
        const Count64 passStart = monotonicMs();
        const Count64 tuningsBefore = run.tuningCount;
        setupLnbForPass(fd, pass, i == 0);
        for (int32_t k = 0; k < s.symbolRateCount; k++) {
            const uint32_t sr = s.symbolRates[k];
            const uint32_t step = stepWidthFor(sr);
            for (uint32_t f = steps_first_position(pass, step);
                 f <= pass.endKhz + step / 2 && f <= kIfHighKhz; f += step) {
                if (!tuneAndWaitLock(fd, f, sr))
                    continue;
                const uint32_t rf = radioFromIntermediate(localOscillatorFor(pass) * 1000, f);
                if (isDuplicateTransponder(rf, sr, pass.polarisation)
                    || run.foundCount >= kMaxFound)
                    continue;
                run.found[run.foundCount++] = { rf, sr, pass.polarisation, 0 };
                emitLine("TP %u %u -1 %c %u %u", rf, sr, pass.letter, f,
                         static_cast<uint32_t>(run.lastLockSnr) >> 8);
            }
        }
        emitLine("JURNAL trecere %d ms %llu gasite %d acordari %llu", i + 1,
                 monotonicMs() - passStart, run.foundCount, run.tuningCount - tuningsBefore);
    }
    close(fd);
    emitLine("GATA %d %llu", run.foundCount, monotonicMs() - start);
    return 0;
}
