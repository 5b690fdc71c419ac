# Installs the build into a fresh prefix, puts the resource probes into its bin folder
# and checks where they find the resources: beside the installed program, never chosen
# by the environment in a release build, and from the source tree only in a development
# build whose resources are not installed.
#
# cmake -DBUILD_DIR=... -DPREFIX=... -DPROBE=... -DRELEASE_PROBE=... -DDEVELOPMENT=ON|OFF
#       -DSOURCE_RESOURCES=... -DBINDIR=bin -DRESOURCE_DIR=share/dazodoz-roduvov -P CheckInstall.cmake

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install into ${PREFIX} failed")
endif()

set(installed "${PREFIX}/${RESOURCE_DIR}")
if(NOT EXISTS "${installed}/deployment.json")
  message(FATAL_ERROR "deployment.json is not installed in ${installed}")
endif()
# The desktop entry names the program where this install put it, not where the tree was
# configured to install.
get_filename_component(datadir "${RESOURCE_DIR}" DIRECTORY)
set(entry_file "${PREFIX}/${datadir}/applications/dazodoz-roduvov.desktop")
if(NOT EXISTS "${entry_file}")
  message(FATAL_ERROR "no desktop entry at ${entry_file}")
endif()
file(READ "${entry_file}" entry)
string(FIND "${entry}" "\nExec=\"${PREFIX}/${BINDIR}/dazodoz-roduvov\" --open-url %u\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the desktop entry does not start ${PREFIX}/${BINDIR}/dazodoz-roduvov:\n${entry}")
endif()

file(COPY "${PROBE}" "${RELEASE_PROBE}" DESTINATION "${PREFIX}/${BINDIR}")
get_filename_component(probe "${PROBE}" NAME)
get_filename_component(release_probe "${RELEASE_PROBE}" NAME)

# Runs an installed probe with DAZODOZ_RESOURCES set to `variable` (or unset when empty)
# and checks the folder it prints.
function(expect name variable expected)
  if(variable STREQUAL "")
    set(environment --unset=DAZODOZ_RESOURCES)
  else()
    set(environment "DAZODOZ_RESOURCES=${variable}")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${environment} "${PREFIX}/${BINDIR}/${name}"
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} failed")
  endif()
  file(REAL_PATH "${found}" found_real)
  file(REAL_PATH "${expected}" expected_real)
  if(NOT found_real STREQUAL expected_real)
    message(FATAL_ERROR "${name} with DAZODOZ_RESOURCES='${variable}' found '${found}', "
                        "expected '${expected}'")
  endif()
endfunction()

expect("${probe}" "" "${installed}")
expect("${release_probe}" "" "${installed}")
expect("${release_probe}" "/elsewhere" "${installed}")
if(DEVELOPMENT)
  expect("${probe}" "/elsewhere" "/elsewhere")
endif()

# Without installed resources a release build still looks only where they belong.
file(REMOVE_RECURSE "${installed}")
expect("${release_probe}" "" "${installed}")
if(DEVELOPMENT)
  expect("${probe}" "" "${SOURCE_RESOURCES}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
