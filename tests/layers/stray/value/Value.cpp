#include "Value.h"
#include "Value_internal.h"
