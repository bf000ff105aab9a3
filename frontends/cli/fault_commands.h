// dashvane-cli's faults, checked clear and reported actuator tests: the
// words of the readouts feature printed, the waits on the terminal.
#pragma once

#include "commands.h"

int run_faults_command(const Invocation& in, const Command& command);
int run_clear_command(const Invocation& in, const Command& command);
int run_test_command(const Invocation& in, const Command& command);
