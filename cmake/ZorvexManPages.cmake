# The manual pages (packaging/man) with the version filled in, made in every build in
# BUILD/man/man1: `man -l BUILD/man/man1/zorvex.1`, or MANPATH=BUILD/man, reads them in a
# source build, and the packages install the same files (zorvex_install_program).
function(zorvex_man_pages)
  set(VERSION ${PROJECT_VERSION})
  file(GLOB _pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/*.1)
  foreach(_page ${_pages})
    get_filename_component(_name ${_page} NAME)
    configure_file(${_page} ${PROJECT_BINARY_DIR}/man/man1/${_name} @ONLY)
  endforeach()
endfunction()
