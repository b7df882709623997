// A host library file that reaches into the tool program above it.
#include "Value.h"
#include "ToolThing.h"
