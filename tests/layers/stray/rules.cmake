# A small tree for the boundary check: a host library that may use only value, a tool
# program above both, and value's private header.
set(ROOT "${CMAKE_CURRENT_LIST_DIR}")
set(FOLDERS "value_lib=value;objects_lib=objects;host_lib=host;tool=tools")
set(USES "value_lib=;objects_lib=value_lib;host_lib=value_lib;tool=host_lib,value_lib")
set(SOURCES "host_lib=host/Agent.cpp;tool=tools/tool.cpp")
set(PRIVATE "value/Value_internal.h")
