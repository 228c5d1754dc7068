/*
 * Decides how the scanner will drive the tuner and records the choice in g_scan.mode. mode_choose
 * tries the hife device, then the tuner library, and falls back to the steps mode on a plain DVB
 * frontend when there is a reason against the library. The reason it returns goes on to
 * mode_any_available and mode_probe, which read it together with the mode flags.
 */
#include "mode-choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "board-profile.h"
#include "driver-files.h"
#include "frontend.h"
#include "lines.h"
#include "nim-sockets.h"
#include "tuner-library.h"

// g_scan.mode.tunerLibrary points at this object, so it has to outlive mode_choose.
static TunerLibrary s_library;

constexpr int kFrontendNameMax = 40;

static bool readTunerLine(uint32_t tuner, TunerLine *line)
{
    FILE *file = driver_open_text("/proc/msp/tuner");
    if (!file)
        return false;
    bool found = board_read_tuner_line(file, tuner, line);
    fclose(file);
    return found;
}

static bool readNimName(uint32_t tuner, char (&name)[kNimNameMax + 1])
{
    FILE *file = driver_open_text("/proc/bus/nim_sockets");
    if (!file)
        return false;
    bool found = nim_read_name(file, tuner, name);
    fclose(file);
    return found;
}

// The steps mode needs a satellite frontend; its name goes into "PROFIL".
static bool stepsModeAvailable(uint32_t tuner, char (&name)[kFrontendNameMax + 1])
{
    char path[kPathMax];
    frontend_path(tuner, path);
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    dvb_frontend_info info = {};
    int result = frontend_ioctl(fd, FE_GET_INFO, &info);
    close(fd);
    if (result != 0 || info.type != FE_QPSK)
        return false;
    // Bounded, so a name that fills its field without a terminator is not read past the limit.
    size_t length = strnlen(info.name, kFrontendNameMax);
    // Blanks become underscores so that the name stays one word in the space-separated line.
    for (size_t i = 0; i < length; i++)
        name[i] = info.name[i] == ' ' || info.name[i] == '\t' ? '_' : info.name[i];
    name[length] = '\0';
    if (length == 0)
        strcpy(name, "dvb");
    return true;
}

const char *mode_choose()
{
    const ScanSettings &s = g_scan.settings;
    ModeState &mode = g_scan.mode;
    const int32_t tuner = static_cast<int32_t>(s.tuner);

    TunerLine line;
    bool haveLine = readTunerLine(s.tuner, &line);
    if (haveLine) {
        mode.boardProfile = board_match_profile(s.tuner, line);
        // Printed as the 32-bit target prints "%ld": a stored 0xffffffff shows as -1.
        emitLine("PROFIL %d %d 0x%x %s 0x%x 0x%x", tuner, static_cast<int32_t>(line.procValue), line.firstHex,
                 line.chipName, line.lastHex, mode.boardProfile ? mode.boardProfile->attrValue4 : 0);
    }

    // Considered only for a board without a profile. If the socket's name does not match, the
    // choice continues below.
    if (!s.forceSteps && !mode.boardProfile && access("/dev/hife", R_OK | W_OK) == 0) {
        char name[kNimNameMax + 1];
        if (readNimName(s.tuner, name) && (strstr(name, "Si2166") || strstr(name, "AVL62X1"))) {
            mode.hifeMode = true;
            memcpy(mode.nimName, name, sizeof name);
            emitLine("PROFIL %d hife %s", tuner, name);
            return nullptr;
        }
    }

    LibraryLoad load = LibraryLoad::NotFound;
    // load keeps NotFound when no load is tried. That is harmless, because the earlier branches of
    // the reason chain catch each of those cases first.
    if (haveLine && mode.boardProfile && !s.forceSteps) {
        load = tuner_library_load(s.libraryPath, &s_library);
        // The handle decides, not load, so a library that opened is recorded for release even when
        // a reason against using it follows.
        if (s_library.handle)
            mode.tunerLibrary = &s_library;
    }

    const char *reason = nullptr;
    if (s.forceSteps)
        reason = "cerut";
    else if (!haveLine)
        reason = "proc-tuner-lipsa";
    else if (!mode.boardProfile)
        reason = "placa-necunoscuta";
    else if (load == LibraryLoad::NotFound)
        reason = "biblioteca-lipsa";
    else if (load == LibraryLoad::SymbolsMissing)
        reason = "simboluri-lipsa";
    else if (readTunerUsed() == -1)
        reason = "tuner-used-lipsa";

    char frontendName[kFrontendNameMax + 1];
    // The reason stays set although the steps mode was found, so a non-null reason alone does not
    // mean that the scan is impossible.
    if (reason && stepsModeAvailable(s.tuner, frontendName)) {
        mode.stepsMode = true;
        mode_release_library();
        emitLine("PROFIL %d pasi %s", tuner, frontendName);
        emitLine("JURNAL pasi-motiv %s", reason);
    }
    return reason;
}

bool mode_any_available(const char *reason)
{
    return !reason || g_scan.mode.stepsMode || g_scan.mode.hifeMode;
}

int mode_probe(const char *reason)
{
    const ModeState &mode = g_scan.mode;
    const uint32_t tuner = g_scan.settings.tuner;
    // No release is needed here: the steps choice has already dropped the library, and the hife
    // choice returns before loading one.
    if (mode.stepsMode || mode.hifeMode) {
        emitLine("JURNAL frontend-tinut %d", findFrontendHolder(tuner));
        emitLine("SONDA 0 %s", mode.stepsMode ? "pasi" : "hife");
        return 0;
    }
    int tunerUsed = readTunerUsed();
    pid_t holder = findFrontendHolder(tuner);
    emitLine("JURNAL tuner-used %d frontend-tinut %d", tunerUsed, holder);
    if (reason)
        emitLine("SONDA 1 %s", reason);
    else
        emitLine("SONDA 0 gata");
    mode_release_library();
    // The verdict is in the SONDA line; the exit code is 0 even when no mode is available.
    return 0;
}

void mode_release_library()
{
    // Clearing the pointer after the unload lets this be called again without a second unload.
    if (g_scan.mode.tunerLibrary) {
        tuner_library_unload(g_scan.mode.tunerLibrary);
        g_scan.mode.tunerLibrary = nullptr;
    }
}
