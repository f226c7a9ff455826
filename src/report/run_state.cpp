/*
 * Defines both process-wide records, zero-initialised as static storage.
 */
#include "report/run_state.h"

namespace tev {

ScriptSettings g_settings;
RunState g_runState;

}  // namespace tev
