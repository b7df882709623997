// Only value/ may include this.
#pragma once
