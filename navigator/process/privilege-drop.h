// Running as the account of option `utilizator` once the devices are open.
#pragma once

// Nothing without the option; a note and no change when not root. Returns
// false after sending the "EROARE utilizator-..." line: start-up then ends
// with status 1.
bool drop_privileges();
