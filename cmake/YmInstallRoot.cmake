# Install step of the ymsvr-root package (cmake/YmPackage.cmake): the platform
# root tree of rootfs/ under YM_ROOT_DIR, its links to programs of the build
# pointing at their installed copies instead, the temporary folder a link to
# the machine's (so that the tree itself can stay read-only), and root.env,
# which points the service at the tree.
set(_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_root "${_prefix}/${YM_ROOT_DIR}")
file(STRINGS ${YM_PLAN} _lines)
set(_plan "")
set(_section "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^\\[(.*)\\]$")
    set(_section ${CMAKE_MATCH_1})
  elseif(_section STREQUAL "links")
    string(REPLACE "|${YM_BUILD_BIN}/" "|${CMAKE_INSTALL_PREFIX}/bin/" _line "${_line}")
  elseif(_section STREQUAL "dirs" AND _line STREQUAL "usr/tmp")
    continue()
  endif()
  string(APPEND _plan "${_line}\n")
endforeach()
string(APPEND _plan "[links]\nusr/tmp|/var/tmp\n")
file(WRITE ${YM_BUILD_DIR}/rootfs-install-plan.txt "${_plan}")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${_root} -DPLAN=${YM_BUILD_DIR}/rootfs-install-plan.txt
                        -DSCRIPTS=${YM_SCRIPTS} -P ${CMAKE_CURRENT_LIST_DIR}/../rootfs/make-root.cmake
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cannot build the platform root in ${_root}")
endif()
file(WRITE ${_prefix}/${YM_ROOT_DIR}.env
     "# Written by the ymsvr-root package: the platform root of the service.\nYM_ROOT=${CMAKE_INSTALL_PREFIX}/${YM_ROOT_DIR}\n")
message(STATUS "Installing: ${_root}")
