// Host-test fixture: a library that exports the nine entry points the mode
// choice looks up, so that a probe can find the chip-library mode complete.
// None of them is called in these tests.
#include <cstdint>

extern "C" {
int32_t HI_UNF_TUNER_Init() { return 0; }
int32_t HI_UNF_TUNER_DeInit() { return 0; }
int32_t HI_UNF_TUNER_Open(uint32_t) { return 0; }
int32_t HI_UNF_TUNER_Close(uint32_t) { return 0; }
int32_t HI_UNF_TUNER_SetAttr(uint32_t, void *) { return 0; }
int32_t HI_UNF_TUNER_SetSatAttr(uint32_t, void *) { return 0; }
int32_t HI_UNF_TUNER_SetLNBConfig(uint32_t, void *) { return 0; }
int32_t HI_UNF_TUNER_SetLNBPower(uint32_t, uint32_t) { return 0; }
int32_t TUNER_BlindScanProcess(uint32_t, void *) { return 0; }
}
