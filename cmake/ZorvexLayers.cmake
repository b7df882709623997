# The layers, checked: core libraries include no Qt, X11, curl or Boost header and link
# nothing that brings one in, so they build and test without a display and without the
# platform's libraries.
#
# A core folder's sources are every file under it except its ui/ subfolder (the Qt part of
# desktop/, chat/ and controls/). Folders not built yet are skipped: add new core folders
# here (host/, app/, gateway/, every ui/ and the platform folders that wrap Qt, X11 or curl
# are not core; the bitmap and the desktop-session interfaces are).
set(ZORVEX_CORE_FOLDERS value rpc portal objects controls app/core desktop chat platform/dib
    platform/desktop)
# What a core library may link besides other core libraries: the platform services behind
# interfaces (their own dependencies stay private to them), zlib and threads.
set(ZORVEX_CORE_MAY_LINK zorvex_platform_sync zorvex_platform_net ZLIB::ZLIB Threads::Threads)

# Configure-time check of the link lines: stops with the offending dependency.
function(zorvex_check_layers)
  set(core_targets "")
  foreach(folder IN LISTS ZORVEX_CORE_FOLDERS)
    set(dir "${PROJECT_SOURCE_DIR}/${folder}")
    if(NOT IS_DIRECTORY "${dir}")
      continue()
    endif()
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND core_targets ${t})
      endif()
    endforeach()
  endforeach()
  foreach(t IN LISTS core_targets)
    get_target_property(deps ${t} LINK_LIBRARIES)
    if(NOT deps)
      continue()
    endif()
    foreach(dep IN LISTS deps)
      if(NOT dep IN_LIST core_targets AND NOT dep IN_LIST ZORVEX_CORE_MAY_LINK)
        message(FATAL_ERROR "Layers: the core library ${t} links ${dep}; core libraries link only "
                            "core libraries and ${ZORVEX_CORE_MAY_LINK} (cmake/ZorvexLayers.cmake)")
      endif()
    endforeach()
  endforeach()
endfunction()
