// Putting the LNB and the switches in front of it into the state a pass
// needs: voltage (polarisation), 22 kHz tone (band), DiSEqC commands and tone
// burst (which LNB), with the configured pauses between the steps.
#pragma once

#include <linux/dvb/frontend.h>
#include <sys/ioctl.h>

#include <cstdint>

#include "scan-context.h"

// What the settings make of one pass.
struct LnbPlan {
    bool committed;         // "--diseqc-port" or "--diseqc-octet"
    bool uncommitted;       // "--diseqc-necomis"
    bool toneBurst;         // "--toneburst"
    fe_sec_voltage voltage;
    uint8_t committedByte;
    uint8_t uncommittedByte;
    bool burstFirst;
    bool burstLast;
    bool uncommittedLeads;
    uint32_t commandCount;  // messages per run, pairs counted twice
    uint32_t pairPauseMs;   // between the two messages of a pair
};

LnbPlan lnb_plan(const ScanSettings &settings, const ScanPass &pass);

// Runs the whole set-up on the frontend; a stop request cuts the DiSEqC part
// short, but the final tone and its pause always follow.
void setupLnbForPass(int fd, const ScanPass &pass, bool firstPass);

// Sends one DiSEqC message (3 or 4 bytes) unless a stop is requested, and
// reports it in a "JURNAL diseqc" line.
void sendDiseqcMessage(int fd, const uint8_t *bytes, uint8_t length);

// The frontend requests and pauses of the set-up, replaceable so that tests
// can record the sequence; nullptr restores the frontend and sleepMs.
struct LnbIo {
    int (*command)(int fd, unsigned long request, unsigned long value);
    int (*message)(int fd, dvb_diseqc_master_cmd *command);
    void (*pause)(int32_t ms);
};
void lnb_set_io(const LnbIo *io);
