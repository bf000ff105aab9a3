#include "datalog/csv_log.h"

bool logging_on = false;

void start_logging() {}
void stop_logging() {}
void write_log_row() {}
void close_log() {}
