# The layers, checked: core libraries include no Qt, X11, curl or Boost header and link
# nothing that brings one in, so they build and test without a display and without the
# platform's libraries.
#
# A core folder's sources are every file under it except its ui/ subfolder (the Qt part of
# desktop/, chat/ and controls/). Folders not built yet are skipped: add new core folders
# here (host/, app/, gateway/, every ui/ and the platform folders that wrap Qt, X11 or curl
# are not core; the bitmap and the desktop-session interfaces are).
set(ZORVEX_CORE_FOLDERS value rpc portal objects controls app/core desktop desktop/protocol chat chat/protocol
    console platform/dib
    platform/desktop
    recording)
# What a core library may link besides other core libraries: the platform services behind
# interfaces (their own dependencies stay private to them), zlib, threads, and libsodium
# (plain C, no platform: the host keys' signatures).
set(ZORVEX_CORE_MAY_LINK zorvex_platform_sync zorvex_platform_net ZLIB::ZLIB Threads::Threads
    PkgConfig::ZORVEX_LIBDEFLATE PkgConfig::ZORVEX_SODIUM)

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

# The library boundaries: what each library and program of the tree may use, lowest first.
# Configuring stops when one links anything else, or when a file of its folder includes a
# header of a library it may not use (directly or through what it may use); a new library
# or program needs its line here. Third-party targets count for links only.
set(ZORVEX_USES
  "zorvex_value=ZLIB::ZLIB,Threads::Threads"
  "zorvex_platform_sync=zorvex_value,Threads::Threads"
  "zorvex_platform_dib=zorvex_value"
  "zorvex_platform_desktop=zorvex_platform_dib,zorvex_value"
  "zorvex_platform_qt=zorvex_platform_sync,zorvex_platform_desktop,zorvex_platform_dib,zorvex_value,Qt6::Core,Qt6::Gui"
  "zorvex_platform_x11=zorvex_platform_desktop,zorvex_value,PkgConfig::ZORVEX_XKB,PkgConfig::ZORVEX_XCURSOR"
  "zorvex_platform_net=zorvex_value,zorvex_platform_sync,Threads::Threads,CURL::libcurl"
  "zorvex_platform_inputlang=X11::X11"
  "zorvex_rpc=zorvex_value,zorvex_platform_net,ZLIB::ZLIB,PkgConfig::ZORVEX_LIBDEFLATE"
  "zorvex_gateway=zorvex_rpc,PkgConfig::SODIUM"
  "zorvex_gateway_http=zorvex_gateway,zorvex_rpc,Boost::boost,OpenSSL::SSL,OpenSSL::Crypto,Threads::Threads"
  "zorvex_gateway_cluster=zorvex_gateway,zorvex_rpc,Boost::boost,PkgConfig::HIREDIS,Threads::Threads"
  "zorvex-gateway=zorvex_gateway,zorvex_gateway_cluster,zorvex_gateway_http,zorvex_version,Threads::Threads"
  "zorvex_portal=zorvex_rpc,zorvex_value,zorvex_platform_net,zorvex_platform_sync"
  "zorvex_chat_protocol=zorvex_value"
  "zorvex_chat=zorvex_chat_protocol,zorvex_portal,zorvex_value"
  "zorvex_desktop_protocol=zorvex_platform_desktop,zorvex_value"
  "zorvex_desktop=zorvex_desktop_protocol,zorvex_portal,zorvex_platform_desktop,zorvex_platform_dib,zorvex_rpc,zorvex_value,ZLIB::ZLIB,PkgConfig::ZORVEX_SODIUM"
  "zorvex_recording=zorvex_desktop,zorvex_desktop_protocol,zorvex_platform_dib,zorvex_value,Threads::Threads,ZLIB::ZLIB,PkgConfig::ZORVEX_LIBDEFLATE"
  "zorvex_console=zorvex_chat_protocol,zorvex_portal,zorvex_platform_sync,zorvex_value"
  "zorvex_controls=zorvex_value"
  "zorvex_controls_ui=zorvex_controls,zorvex_platform_inputlang,Qt6::Widgets"
  "zorvex_chat_ui=zorvex_chat,zorvex_controls_ui,Qt6::Widgets"
  "zorvex_desktop_ui=zorvex_desktop,zorvex_platform_qt,zorvex_platform_x11,Qt6::Widgets"
  "zorvex_recording_ui=zorvex_recording,zorvex_desktop_ui,zorvex_desktop,Qt6::Widgets"
  "zorvex_objects=zorvex_value,ZLIB::ZLIB"
  "zorvex_app_core=zorvex_objects,zorvex_portal,zorvex_value"
  "zorvex_app=zorvex_app_core,zorvex_controls_ui,zorvex_chat_ui,zorvex_desktop_ui,zorvex_platform_qt,zorvex_platform_x11,zorvex_platform_sync,Qt6::Widgets,zorvex_recording_ui,zorvex_version"
  "zorvex=zorvex_app,zorvex_platform_qt,zorvex_version"
  "zorvex-tool=zorvex_console,zorvex_value,zorvex_rpc,zorvex_portal,zorvex_chat,zorvex_controls,zorvex_desktop,zorvex_objects,zorvex_app_core,zorvex_version,zorvex_recording,PkgConfig::ZORVEX_AV"
  "zorvex-load=zorvex_rpc,Boost::boost,Threads::Threads"
  "zorvex_host=zorvex_desktop,zorvex_recording,zorvex_portal,zorvex_platform_desktop,zorvex_platform_dib,zorvex_value"
  "zorvex_host_x11=zorvex_host,X11::X11,X11::Xext,X11::Xdamage,X11::Xfixes,X11::Xtst,PkgConfig::ZORVEX_XKB,Threads::Threads"
  "zorvex_host_wayland=zorvex_host,zorvex_host_x11,SDBusCpp::sdbus-c++,PkgConfig::ZORVEX_PIPEWIRE,PkgConfig::ZORVEX_WAYLAND,Threads::Threads"
  "zorvex_host_display=zorvex_host,zorvex_host_x11,zorvex_host_wayland"
  "zorvex-host-prompt=Qt6::Widgets"
  "zorvex-host=zorvex_host_x11,zorvex_host,zorvex_console,zorvex_chat,zorvex_version,X11::X11,zorvex_host_wayland,zorvex_host_display")
# Headers only their own folder may include.
set(ZORVEX_PRIVATE_HEADERS value/rtcInfo_internal.h)

include(CheckLibraryUses)

# Every library and program of the product's folders (not tests, benchmarks, fuzz targets
# or packaging), as "target=folder".
function(_zorvex_product_targets dir out_folders out_sources)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${dir}")
  if(rel MATCHES "^(tests|bench|fuzz|packaging)(/|$)")
    return()
  endif()
  set(folders ${${out_folders}})
  set(sources ${${out_sources}})
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
      list(APPEND folders "${t}=${rel}")
      get_target_property(srcs ${t} SOURCES)
      foreach(s IN LISTS srcs)
        if(NOT IS_ABSOLUTE "${s}")
          set(s "${dir}/${s}")
        endif()
        file(RELATIVE_PATH s "${PROJECT_SOURCE_DIR}" "${s}")
        list(APPEND sources "${t}=${s}")
      endforeach()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zorvex_product_targets("${sub}" folders sources)
  endforeach()
  set(${out_folders} ${folders} PARENT_SCOPE)
  set(${out_sources} ${sources} PARENT_SCOPE)
endfunction()

function(zorvex_check_uses)
  set(folders "")
  set(sources "")
  _zorvex_product_targets("${PROJECT_SOURCE_DIR}" folders sources)
  foreach(entry IN LISTS ZORVEX_USES)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 t)
    list(GET pair 1 u)
    string(REPLACE "," ";" uses_${t} "${u}")
    set(listed_${t} TRUE)
  endforeach()
  foreach(entry IN LISTS folders)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 t)
    if(NOT listed_${t})
      message(FATAL_ERROR "Library boundaries: ${t} has no line in ZORVEX_USES (cmake/ZorvexLayers.cmake)")
    endif()
    get_target_property(deps ${t} LINK_LIBRARIES)
    foreach(dep IN LISTS deps)
      if(dep AND NOT dep IN_LIST uses_${t})
        message(FATAL_ERROR "Library boundaries: ${t} links ${dep}, which it may not use; it may use "
                            "${uses_${t}} (cmake/ZorvexLayers.cmake)")
      endif()
    endforeach()
  endforeach()
  zorvex_check_includes(ROOT "${PROJECT_SOURCE_DIR}" FOLDERS ${folders} USES ${ZORVEX_USES} SOURCES ${sources}
                        PRIVATE ${ZORVEX_PRIVATE_HEADERS})
endfunction()
