#include "ecu16v/diagnostics.h"

void read_ram_errors() {}
void read_eeprom_errors() {}
void read_error_life_counts() {}
void read_immobiliser_status() {}
void run_rev_counter_test() {}
void clear_error_codes() {}
void test_fuel_pump() {}
void test_injector_sequence() {}
void test_spark_coil() {}
void test_vae() {}
void test_overboost() {}
void test_power_module_2() {}
void test_injector_1() {}
void test_injector_2() {}
void test_injector_3() {}
void test_injector_4() {}
