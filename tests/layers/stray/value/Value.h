// A value library with a private header.
#pragma once
