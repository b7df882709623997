// A header of the tool program.
#pragma once
