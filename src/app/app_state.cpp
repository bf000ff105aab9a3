/*
 * Gives the two globals their storage and restores their starting values on request.
 */
#include "app/app_state.h"

#include "app/engine_variant.h"
#include "app/window_host.h"

EngineVariant engine_variant = EngineVariant::None;
WindowHost* main_window = nullptr;

void reset_app_state()
{
    engine_variant = EngineVariant::None;
    main_window = nullptr;
}
