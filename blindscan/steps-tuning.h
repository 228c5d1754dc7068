// One steps-mode tuning on the frontend and the wait for its lock.
#pragma once

#include <cstdint>

// Lock wait (ms) for a rate: longer for low rates, never above one second.
uint32_t steps_lock_wait_ms(uint32_t lockWaitMs, uint32_t symbolRate);

// Tunes IF (kHz) at SR (kS/s) and waits for the lock: 1 locked, 0 not. Counts
// the tuning; the third failed request in a row stops the scan.
int tuneAndWaitLock(int fd, uint32_t ifKhz, uint32_t symbolRate);
