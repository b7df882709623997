# Helpers for the Debian packages (packaging/CMakeLists.txt, make package).

# zorvex_install_program(TARGET COMPONENT component MANPAGE page.1)
# Installs a program into bin/ and its man page (from packaging/man as every build makes
# it, the version filled in; compressed as Debian wants it) into share/man/man1/, both in
# the component.
function(zorvex_install_program target)
  cmake_parse_arguments(A "" "COMPONENT;MANPAGE" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT ${A_COMPONENT})
  # The page every build makes (zorvex_man_pages), compressed.
  get_filename_component(_page ${A_MANPAGE} NAME)
  set(_made ${PROJECT_BINARY_DIR}/man/man1/${_page})
  set(_gz ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${_made} > ${_gz}
    DEPENDS ${_made}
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
