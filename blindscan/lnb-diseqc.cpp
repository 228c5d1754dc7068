/*
 * Works out from the settings and one pass what the LNB and its switches need, then plays that out
 * as a timed sequence of frontend requests. lnb_plan only computes; setupLnbForPass carries the
 * plan out through s_io, so a replaced table sees the requests and pauses alike. The order is
 * fixed: tone off, voltage, switch commands and bursts, then the tone for the band. A stop request
 * is checked between steps and skips what is left of the switching, while failed requests do not
 * change the sequence.
 */
#include "lnb-diseqc.h"

#include <algorithm>
#include <cstring>

#include "frontend.h"
#include "lines.h"

static int frontendCommand(int fd, unsigned long request, unsigned long value)
{
    return frontend_ioctl_value(fd, request, value);
}

static int frontendMessage(int fd, dvb_diseqc_master_cmd *command)
{
    return frontend_ioctl(fd, FE_DISEQC_SEND_MASTER_CMD, command);
}

static const LnbIo kFrontendIo = {frontendCommand, frontendMessage, sleepMs};
static const LnbIo *s_io = &kFrontendIo;

void lnb_set_io(const LnbIo *io)
{
    s_io = io ? io : &kFrontendIo;
}

static void pause(uint32_t ms)
{
    s_io->pause(static_cast<int32_t>(ms));
}

LnbPlan lnb_plan(const ScanSettings &s, const ScanPass &pass)
{
    LnbPlan plan = {};
    plan.committed = s.diseqcPort >= 0 || s.diseqcCommitted >= 0;
    plan.uncommitted = s.diseqcUncommitted >= 0;
    plan.toneBurst = s.toneBurst >= 0;
    // H and L take 18 V, V and R 13 V.
    uint32_t polarisationBit = pass.polarisation % 2 == 0 ? 1 : 0;
    plan.voltage = polarisationBit ? SEC_VOLTAGE_18 : SEC_VOLTAGE_13;
    // A raw byte is sent unchanged on every pass. Otherwise port, polarisation and band are packed
    // below 0xF0: port 1 with V in band 0 gives 0xF4, with H in band 1 gives 0xF7. The max turns
    // an unset port of -1 into 0.
    if (s.diseqcCommitted >= 0)
        plan.committedByte = static_cast<uint8_t>(s.diseqcCommitted);
    else
        plan.committedByte =
            static_cast<uint8_t>(0xF0 | (std::max(s.diseqcPort, 0) << 2) | (polarisationBit << 1) | pass.band);
    plan.uncommittedByte = static_cast<uint8_t>(std::max(s.diseqcUncommitted, 0));
    const int order = s.diseqcOrder;
    plan.burstFirst = plan.toneBurst && (order == kOrderTC || order == kOrderTCU || order == kOrderTUC);
    plan.burstLast = plan.toneBurst && (order == kOrderCT || order == kOrderCUT || order == kOrderUCT);
    // Uncommitted messages also lead when they are the only kind, whatever the order says, because
    // the run sends the leading kind first.
    plan.uncommittedLeads = plan.uncommitted && (order == kOrderUCT || order == kOrderTUC || !plan.committed);
    // Each repeat step doubles the count: both kinds with diseqcRepeats 3 give 2 << 3 = 16
    // messages, and no kind stays at 0.
    plan.commandCount = ((plan.committed ? 1u : 0u) + (plan.uncommitted ? 1u : 0u)) << s.diseqcRepeats;
    // Signed, so that a gap shorter than 54 ms goes negative and is clamped to 0 instead of
    // wrapping: 120 gives (120 - 54) / 2 = 33, 50 gives 0.
    const int32_t between = static_cast<int32_t>(s.timing.pauseMs[kPauseBetweenCommands]);
    // With repeats, a pair's second message (4 bytes, about 54 ms on the wire)
    // and the pauses around it fit into one gap between commands.
    plan.pairPauseMs =
        s.diseqcRepeats == 0 ? static_cast<uint32_t>(between) : static_cast<uint32_t>(std::max(0, (between - 54) / 2));
    return plan;
}

void sendDiseqcMessage(int fd, const uint8_t *bytes, uint8_t length)
{
    if (scan_stopped())
        return;
    dvb_diseqc_master_cmd command = {};
    // The length is not checked here; callers must keep it within command.msg.
    memcpy(command.msg, bytes, length);
    command.msg_len = length;
    int result = s_io->message(fd, &command);
    // Quiet mode hides successes only; a failed message is still reported.
    if (result == 0 && g_scan.run.quietLnb)
        return;
    char hex[2 * sizeof command.msg + 1];
    for (uint8_t i = 0; i < length; i++)
        snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    emitLine("JURNAL diseqc %s %d", hex, -result);
}

static void sendToneBurst(int fd, int32_t toneBurst)
{
    int result = s_io->command(fd, FE_DISEQC_SEND_BURST, toneBurst == 0 ? SEC_MINI_A : SEC_MINI_B);
    if (result != 0 || !g_scan.run.quietLnb)
        emitLine("JURNAL toneburst %c %d", toneBurst == 0 ? 'A' : 'B', -result);
    pause(g_scan.settings.timing.pauseMs[kPauseAfterToneBurst]);
}

static void sendSwitchCommand(int fd, bool uncommittedKind, uint8_t framing, const LnbPlan &plan)
{
    const uint8_t message[4] = {framing, 0x10, static_cast<uint8_t>(uncommittedKind ? 0x39 : 0x38),
                                uncommittedKind ? plan.uncommittedByte : plan.committedByte};
    sendDiseqcMessage(fd, message, sizeof message);
}

// One run of switch commands: N messages, in pairs when both kinds are set.
static void sendCommandRun(int fd, const LnbPlan &plan)
{
    const uint32_t *pauseMs = g_scan.settings.timing.pauseMs;
    const uint32_t n = plan.commandCount;
    // With both kinds set the count is even and i moves by 2, so the i + 1 >= n exit is reached
    // only by runs of a single kind. A count of 0, as with a tone burst alone, sends nothing.
    for (uint32_t i = 0; i < n && !scan_stopped();) {
        // Both messages of the first pair carry 0xE0, because i is still 0 for the second one;
        // later messages are marked as repeats with 0xE1.
        const uint8_t framing = i == 0 ? 0xE0 : 0xE1;
        sendSwitchCommand(fd, plan.uncommittedLeads, framing, plan);
        if (i + 1 >= n) {
            pause(pauseMs[kPauseAfterCommand]);
            break;
        }
        if (plan.committed && plan.uncommitted) {
            pause(plan.pairPauseMs);
            if (scan_stopped())
                break;
            sendSwitchCommand(fd, !plan.uncommittedLeads, framing, plan);
            pause(i + 2 < n ? plan.pairPauseMs : pauseMs[kPauseAfterCommand]);
            i += 2;
        } else {
            pause(pauseMs[kPauseBetweenCommands]);
            i += 1;
        }
    }
}

void setupLnbForPass(int fd, const ScanPass &pass, bool firstPass)
{
    const ScanSettings &s = g_scan.settings;
    const uint32_t *pauseMs = s.timing.pauseMs;
    const LnbPlan plan = lnb_plan(s, pass);
    const bool anySwitch = plan.committed || plan.uncommitted || plan.toneBurst;

    // DiSEqC messages are themselves keyed onto the 22 kHz tone, so a continuous tone has to be
    // off before they are sent.
    s_io->command(fd, FE_SET_TONE, SEC_TONE_OFF);
    if (anySwitch && pauseMs[kPauseAfterToneOff] != 0)
        pause(pauseMs[kPauseAfterToneOff]);
    s_io->command(fd, FE_SET_VOLTAGE, plan.voltage);

    if (anySwitch) {
        pause(firstPass ? pauseMs[kPauseAfterPowerUp] : pauseMs[kPauseAfterVoltage]);
        // Reset and power on go out once, before the first pass's commands, and only for DiSEqC
        // switches; a tone burst alone does not need them.
        if (firstPass && (plan.committed || plan.uncommitted)) {
            static const uint8_t kReset[3] = {0xE0, 0x00, 0x00};
            static const uint8_t kPowerOn[3] = {0xE0, 0x00, 0x03};
            sendDiseqcMessage(fd, kReset, sizeof kReset);
            pause(pauseMs[kPauseAfterReset]);
            sendDiseqcMessage(fd, kPowerOn, sizeof kPowerOn);
            pause(pauseMs[kPauseAfterPowerOn]);
        }
        const int runs = s.diseqcDouble ? 2 : 1;
        for (int run = 0; run < runs && !scan_stopped(); run++) {
            if (plan.burstFirst)
                sendToneBurst(fd, s.toneBurst);
            sendCommandRun(fd, plan);
            if (plan.burstLast && !scan_stopped())
                sendToneBurst(fd, s.toneBurst);
            // The extra pause separates the two runs of a doubled sequence and comes on top of the
            // pause that ended the first run.
            if (run == 0 && runs == 2 && !scan_stopped())
                pause(pauseMs[kPauseBeforeSequence]);
        }
    }

    // Outside every stop check, so the frontend is left with the tone of this pass even after an
    // early stop.
    s_io->command(fd, FE_SET_TONE, pass.band == 1 ? SEC_TONE_ON : SEC_TONE_OFF);
    pause(pauseMs[kPauseAfterTone]);
}
