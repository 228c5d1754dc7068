// The host's commands: one line each, a command word, a blank and an
// argument; carried out and answered through the message writer.
#pragma once

// Carries out one line read by the host line reader (nullptr for a line that
// cannot be a command, answered "EROARE comanda"). The line is changed in
// place. Returns false when the command ends the run, so that no later line
// is carried out.
bool run_host_command(char *line);
