# Helpers for the Debian packages (packaging/CMakeLists.txt, make package).

# zorvex_install_program(TARGET COMPONENT component MANPAGE page.1)
# Installs a program into bin/ and its man page (from packaging/man, the version filled
# in, compressed as Debian wants it) into share/man/man1/, both in the component.
function(zorvex_install_program target)
  cmake_parse_arguments(A "" "COMPONENT;MANPAGE" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT ${A_COMPONENT})
  get_filename_component(_page ${A_MANPAGE} NAME)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${A_MANPAGE} ${CMAKE_CURRENT_BINARY_DIR}/man/${_page} @ONLY)
  set(_gz ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/man/${_page} > ${_gz}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}
    VERBATIM)
  add_custom_target(${target}_manpage ALL DEPENDS ${_gz})
  install(FILES ${_gz} DESTINATION share/man/man1 COMPONENT ${A_COMPONENT})
endfunction()

# zorvex_install_docs(COMPONENT package)
# The copyright and the compressed changelog every Debian package carries, in
# share/doc/<package>/ (the component is named after its package).
function(zorvex_install_docs component)
  set(_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  if(NOT TARGET zorvex_changelog)
    add_custom_command(OUTPUT ${_gz}
      COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog > ${_gz}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog
      VERBATIM)
    add_custom_target(zorvex_changelog ALL DEPENDS ${_gz})
  endif()
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright ${_gz}
    DESTINATION share/doc/${component} COMPONENT ${component})
endfunction()
