// The stray includes: value's private header, and a header of the tool program.
#include "Value.h"
#include "Value_internal.h"
