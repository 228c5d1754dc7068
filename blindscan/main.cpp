// zyn-blindscan: finds the transponders of a satellite without being told
// their frequencies, and reports them to its host as lines.
#include "lines.h"
#include "mode-choice.h"
#include "options.h"
#include "run-control.h"

int main(int argc, char **argv)
{
    const OptionsResult options = options_parse(argc, argv, g_scan.settings);
    if (options.outcome == OptionsOutcome::ShowVersion) {
        emitLine("zyn-blindscan %s", kVersion);
        return kExitDone;
    }
    if (options.outcome == OptionsOutcome::Rejected) {
        emitLine("EROARE 2 %s", options.errorWord);
        return kExitBadArguments;
    }
    const char *reason = mode_choose();
    if (g_scan.settings.probeOnly)
        return mode_probe(reason);
    return run_scan(reason);
}
