/*
 * Empty tool program that includes its own header and the value library's header.
 */
#include "ToolThing.h"
#include "Value.h"
int main() { return 0; }
