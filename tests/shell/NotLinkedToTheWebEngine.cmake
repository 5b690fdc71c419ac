# Fails when the program needs a library of Qt WebEngine to start, or when the engine
# module it opens later does not declare the engine (a module that no longer has it).
foreach(file IN ITEMS "${PROGRAM}" "${MODULE}")
  execute_process(COMMAND "${READELF}" --dynamic "${file}"
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf could not read ${file}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
  if(NOT needed)
    message(FATAL_ERROR "no needed libraries read from ${file}")
  endif()
  string(REGEX MATCH "libQt6WebEngine" engine "${needed}")
  if(file STREQUAL "${PROGRAM}" AND engine)
    message(FATAL_ERROR "the program maps the web engine at start:\n${needed}")
  elseif(file STREQUAL "${MODULE}" AND NOT engine)
    message(FATAL_ERROR "the web engine module does not need the engine:\n${needed}")
  endif()
endforeach()
