// The single-byte dialogue of the 16V ECUs: one request byte out, one
// reply byte back, no framing, no echo. The table below holds every code
// the program sends.
#pragma once

#include <cstdint>

enum class EcuCommand : std::uint8_t {
    RevPeriodHigh = 1,
    RevPeriodLow = 2,
    InjectorPeriodHigh = 3,
    InjectorPeriodLow = 4,
    Advance = 5,
    Pressure = 6,
    AirTemp = 7,
    WaterTemp = 8,
    Throttle = 9,
    Volts = 10,
    InjectorTiming = 12,
    Vae = 13,
    RamError1 = 15,
    RamError2 = 16,
    RamError3 = 17,
    EepromError1 = 29,
    EepromError2 = 30,
    EepromError3 = 31,
    LifeCountThrottle = 32,
    LifeCountPressure = 33,
    LifeCountLambda = 34,
    LifeCountWaterTemp = 35,
    LifeCountKnock = 36,
    LifeCountAirTemp = 37,
    LifeCountMixture = 38,
    LifeCountVae = 39,
    LifeCountRpm = 40,
    LifeCountRam = 41,
    LifeCountDigimatic = 42,
    LifeCountNd = 43,
    LifeCountEeprom = 44,
    LifeCountEprom = 45,
    LifeCountSequence = 46,
    LifeCountCam = 47,
    ImmobiliserUnivas = 113,
    ImmobiliserEevas = 114,
    ImmobiliserCrdvas = 115,
    TestFuelPump = 128,
    TestInjectorSequence = 129,
    TestSparkCoil = 130,
    TestVae = 131,
    TestOverboost = 132,
    TestPowerModule2 = 133,
    ClearErrors = 134,
    TestRevCounter = 137,
    TestInjector1 = 140,
    TestInjector2 = 141,
    TestInjector3 = 142,
    TestInjector4 = 143,
    EnterTestMode = 170,
};

// Purges the receive side, lights the activity lamp, writes `command`,
// waits 10 ms, reads one byte within the line's read time-out and paints
// the lamp black again. Returns the byte that came, whatever its value (0
// included), or `fallback` when none came: no port, a failed write and a
// silent ECU all end that way, unreported. Blocks for 10 ms plus up to the
// read time-out; dispatches nothing.
std::uint8_t ecu_query(EcuCommand command, std::uint8_t fallback);

// The same exchange, telling whether a byte came: true with `reply` set,
// or false with `reply` untouched.
bool ecu_ask(EcuCommand command, std::uint8_t& reply);
