# vaz_desktop_entry(<target> NAME <name> FILE <file.desktop> SCHEMES <scheme>... [INSTALL])
#
# Writes a desktop entry that starts <target> with "--open-url %u" and registers it as the
# handler of the URL schemes, so that a link with one of them (from a browser or another
# application) reaches the running application. Without INSTALL it names the program in
# the build tree (for a person trying the build). With INSTALL an entry also goes to
# <datadir>/applications, written while installing, so that it names the program under
# the prefix of that install (a package's, or --prefix's, rather than the configured one).
# Register it as the default handler with:
# xdg-mime default <file.desktop> x-scheme-handler/<scheme>

# The entry's text for `program` (an absolute path) into `out`.
function(vaz_desktop_entry_text out name program mime)
  set(${out}
"[Desktop Entry]
Type=Application
Name=${name}
Exec=\"${program}\" --open-url %u
Terminal=false
Categories=Office;Finance;
MimeType=${mime}
" PARENT_SCOPE)
endfunction()

function(vaz_desktop_entry target)
  cmake_parse_arguments(ARG "INSTALL" "NAME;FILE" "SCHEMES" ${ARGN})
  set(mime "")
  foreach(scheme IN LISTS ARG_SCHEMES)
    string(APPEND mime "x-scheme-handler/${scheme};")
  endforeach()
  vaz_desktop_entry_text(entry_text "${ARG_NAME}" "$<TARGET_FILE:${target}>" "${mime}")
  file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${ARG_FILE}" CONTENT "${entry_text}")
  if(ARG_INSTALL)
    set(program "$<TARGET_FILE_NAME:${target}>")
    install(CODE "
      include(\"${CMAKE_CURRENT_FUNCTION_LIST_FILE}\")
      set(vaz_folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
      vaz_desktop_entry_text(vaz_text \"${ARG_NAME}\"
        \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" \"${mime}\")
      message(STATUS \"Installing: \${vaz_folder}/${ARG_FILE}\")
      file(MAKE_DIRECTORY \"\${vaz_folder}\")
      file(WRITE \"\${vaz_folder}/${ARG_FILE}\" \"\${vaz_text}\")
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${vaz_folder}/${ARG_FILE}\")
    ")
  endif()
endfunction()
