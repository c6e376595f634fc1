/*
 * Answers 0 at once and leaves its four arguments unread.
 */
#include "Faultpost/Faultpost.h"

extern "C" {

std::int32_t VostrelFaultpostInitialize(void*, void*, void*, void*) { return 0; }
}
