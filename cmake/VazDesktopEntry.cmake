# vaz_desktop_entry(<target> NAME <name> FILE <file.desktop> SCHEMES <scheme>... [INSTALL])
#
# Writes a desktop entry that starts <target> with "--open-url %u" and registers it as the
# handler of the URL schemes, so that a link with one of them (from a browser or another
# application) reaches the running application. With INSTALL the entry goes to
# <datadir>/applications and names the installed program; without, it names the program
# in the build tree (for a person trying the build). Register it as the default handler
# with: xdg-mime default <file.desktop> x-scheme-handler/<scheme>
function(vaz_desktop_entry target)
  cmake_parse_arguments(ARG "INSTALL" "NAME;FILE" "SCHEMES" ${ARGN})
  set(mime "")
  foreach(scheme IN LISTS ARG_SCHEMES)
    string(APPEND mime "x-scheme-handler/${scheme};")
  endforeach()
  if(ARG_INSTALL)
    set(program "${CMAKE_INSTALL_FULL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
  else()
    set(program "$<TARGET_FILE:${target}>")
  endif()
  set(entry "${CMAKE_CURRENT_BINARY_DIR}/${ARG_FILE}")
  file(GENERATE OUTPUT "${entry}" CONTENT
"[Desktop Entry]
Type=Application
Name=${ARG_NAME}
Exec=\"${program}\" --open-url %u
Terminal=false
Categories=Office;Finance;
MimeType=${mime}
")
  if(ARG_INSTALL)
    install(FILES "${entry}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endif()
endfunction()
