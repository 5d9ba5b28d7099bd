# Installing and packaging. Included last by the top-level CMakeLists.txt, so
# every target exists. Whatever a folder installs without naming a component
# belongs to the server's package.
#
# The Debian packages, in one command (scripts/package.sh), split as Debian
# splits programs and libraries:
#   ymsvr           the server and its tools (ftindex, dmFieldUpd, ftpublish),
#                   their manual pages, the systemd units, /etc/default/ymsvr,
#                   the set-up and indexing scripts
#   ymsvr-root      the platform root: the formatters, spoolers and tools that
#                   the server's fixed command lines name, in
#                   /usr/lib/ymsvr/root, mostly links to the machine's own
#                   tools and stand-ins where it has none (printing, fax,
#                   mail); optional
#   drusk           the command-line client
#   drusk-web       the web gateway and its systemd unit (loopback only by
#                   default; /etc/default/drusk-web)
#   libftft1        the full-text engine the server and the clients share;
#                   libftft-dev its header ftft.h and link
#   libimp1         the image library; libimp-dev <imp/imp.h> and its link
#   libvolmux1      the multi-CD library; libvolmux-dev <libvolmux/volmux.h>
#                   and its link; libvolmux-bin its prompt program kgCDmgr
#   ymsvr-samples   the graphics samples arclet and winlet with arclet's
#                   library libarcgl.so.1: the only package that needs X11
#                   or GL
set(YM_LIBEXEC lib/ymsvr)
set(YM_PACKAGE_VERSION 1.0.0)

install(TARGETS ymsvr ftindex dmFieldUpd ftpublish RUNTIME DESTINATION bin)
install(PROGRAMS deploy/ymsvr-setup deploy/ymsvr-index DESTINATION ${YM_LIBEXEC})
install(FILES deploy/systemd/ymsvr.service deploy/systemd/ymsvr-index.service deploy/systemd/ymsvr-index.timer
        DESTINATION lib/systemd/system)
install(FILES deploy/ymsvr.default DESTINATION /etc/default RENAME ymsvr)
install(FILES README.md DESTINATION share/doc/ymsvr)
install(FILES deploy/haproxy.cfg.example DESTINATION share/doc/ymsvr/examples RENAME haproxy.cfg)

install(TARGETS drusk RUNTIME DESTINATION bin COMPONENT drusk)

install(TARGETS drusk-web RUNTIME DESTINATION bin COMPONENT web)
install(FILES deploy/systemd/drusk-web.service DESTINATION lib/systemd/system COMPONENT web)
install(FILES deploy/drusk-web.default DESTINATION /etc/default RENAME drusk-web COMPONENT web)

install(TARGETS ftft LIBRARY DESTINATION lib COMPONENT ftft NAMELINK_COMPONENT ftftdev)
install(FILES ftft/ftft.h DESTINATION include COMPONENT ftftdev)
install(TARGETS imp LIBRARY DESTINATION lib COMPONENT imp NAMELINK_COMPONENT impdev)
install(FILES imp/imp.h DESTINATION include/imp COMPONENT impdev)

# The platform root, built at install time from the plan of rootfs/ with the
# build's own programs replaced by their installed places.
install(TARGETS vxa2fax RUNTIME DESTINATION bin COMPONENT root)
install(CODE "set(YM_PLAN \"${CMAKE_BINARY_DIR}/rootfs-plan.txt\")
set(YM_SCRIPTS \"${CMAKE_SOURCE_DIR}/rootfs/scripts\")
set(YM_BUILD_BIN \"${CMAKE_BINARY_DIR}/bin\")
set(YM_BUILD_DIR \"${CMAKE_BINARY_DIR}\")
set(YM_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(YM_ROOT_DIR \"${YM_LIBEXEC}/root\")" COMPONENT root)
install(SCRIPT cmake/YmInstallRoot.cmake COMPONENT root)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ymsvr)
set(CPACK_PACKAGE_VERSION ${YM_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "Knowledge-base maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Document knowledge-base server with full-text search")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ymsvr root drusk web ftft ftftdev imp impdev)
if(TARGET volmux)
  list(APPEND CPACK_COMPONENTS_ALL volmux volmuxdev volmuxbin)
endif()
if(TARGET arclet)
  list(APPEND CPACK_COMPONENTS_ALL samples)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The project's own shared libraries (libftft, libimp, ...) are found in the
# build; the packages that hold them are named in the Depends below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# The library packages get a shlibs file, and run ldconfig (CPack adds it).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(_exact "(= ${YM_PACKAGE_VERSION})")

set(CPACK_DEBIAN_YMSVR_PACKAGE_NAME ymsvr)
# The formatters (nroff, tbl; col), gzip for packed documents, and the user
# tools of the maintainer scripts. groff (the mm macros of type 5
# documents) is only suggested: it depends on X11 libraries.
set(CPACK_DEBIAN_YMSVR_PACKAGE_DEPENDS
    "libftft1 ${_exact}, libimp1 ${_exact}, groff-base, bsdextrautils, gzip, passwd")
set(CPACK_DEBIAN_YMSVR_PACKAGE_RECOMMENDS "ymsvr-root, drusk")
set(CPACK_DEBIAN_YMSVR_PACKAGE_SUGGESTS "drusk-web, groff, haproxy")
# /etc/default/ymsvr is a conffile: an upgrade keeps the administrator's
# settings (dpkg asks when both sides changed it) and a purge removes it.
set(CPACK_DEBIAN_YMSVR_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/deploy/debian/postinst ${CMAKE_SOURCE_DIR}/deploy/debian/prerm
    ${CMAKE_SOURCE_DIR}/deploy/debian/postrm ${CMAKE_SOURCE_DIR}/deploy/debian/conffiles)
set(CPACK_DEBIAN_YMSVR_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_ROOT_PACKAGE_NAME ymsvr-root)
set(CPACK_DEBIAN_ROOT_PACKAGE_DEPENDS "ymsvr, libimp1 ${_exact}, groff-base, bsdextrautils")
# (maintainer scripts must carry their own names: one folder per package)
set(CPACK_DEBIAN_ROOT_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/deploy/debian/root/postinst
    ${CMAKE_SOURCE_DIR}/deploy/debian/root/postrm)
set(CPACK_DEBIAN_ROOT_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_ROOT_DESCRIPTION "Platform root of the knowledge-base server: the tools its fixed command lines name, and stand-ins for printing, fax and mail")

set(CPACK_DEBIAN_DRUSK_PACKAGE_NAME drusk)
set(CPACK_DEBIAN_DRUSK_PACKAGE_DEPENDS "libftft1 ${_exact}")
set(CPACK_DEBIAN_DRUSK_PACKAGE_SECTION net)
set(CPACK_COMPONENT_DRUSK_DESCRIPTION "Command-line client of the document knowledge-base server: search, view, print, copy, mail, fax")

set(CPACK_DEBIAN_WEB_PACKAGE_NAME drusk-web)
set(CPACK_DEBIAN_WEB_PACKAGE_DEPENDS "libftft1 ${_exact}")
set(CPACK_DEBIAN_WEB_PACKAGE_SUGGESTS "ymsvr")
set(CPACK_DEBIAN_WEB_PACKAGE_SECTION web)
set(CPACK_DEBIAN_WEB_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/deploy/debian/drusk-web/postinst ${CMAKE_SOURCE_DIR}/deploy/debian/drusk-web/prerm
    ${CMAKE_SOURCE_DIR}/deploy/debian/drusk-web/postrm ${CMAKE_SOURCE_DIR}/deploy/debian/drusk-web/conffiles)
set(CPACK_DEBIAN_WEB_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_WEB_DESCRIPTION "Web gateway of the document knowledge-base server, as a systemd service on loopback")

set(CPACK_DEBIAN_FTFT_PACKAGE_NAME libftft1)
set(CPACK_DEBIAN_FTFT_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_FTFT_DESCRIPTION "Full-text engine library of the document knowledge-base server")
set(CPACK_DEBIAN_FTFTDEV_PACKAGE_NAME libftft-dev)
set(CPACK_DEBIAN_FTFTDEV_PACKAGE_DEPENDS "libftft1 ${_exact}")
set(CPACK_DEBIAN_FTFTDEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_FTFTDEV_DESCRIPTION "Full-text engine library: header ftft.h and link")

set(CPACK_DEBIAN_IMP_PACKAGE_NAME libimp1)
set(CPACK_DEBIAN_IMP_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_IMP_DESCRIPTION "RGB image file library")
set(CPACK_DEBIAN_IMPDEV_PACKAGE_NAME libimp-dev)
set(CPACK_DEBIAN_IMPDEV_PACKAGE_DEPENDS "libimp1 ${_exact}")
set(CPACK_DEBIAN_IMPDEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_IMPDEV_DESCRIPTION "RGB image file library: header imp/imp.h and link")

set(CPACK_DEBIAN_VOLMUX_PACKAGE_NAME libvolmux1)
set(CPACK_DEBIAN_VOLMUX_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_VOLMUX_PACKAGE_SUGGESTS "libvolmux-bin")
set(CPACK_COMPONENT_VOLMUX_DESCRIPTION "Multi-CD library: documents spread over several CDs")
set(CPACK_DEBIAN_VOLMUXDEV_PACKAGE_NAME libvolmux-dev)
set(CPACK_DEBIAN_VOLMUXDEV_PACKAGE_DEPENDS "libvolmux1 ${_exact}")
set(CPACK_DEBIAN_VOLMUXDEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_VOLMUXDEV_DESCRIPTION "Multi-CD library: header libvolmux/volmux.h and link")
set(CPACK_DEBIAN_VOLMUXBIN_PACKAGE_NAME libvolmux-bin)
set(CPACK_DEBIAN_VOLMUXBIN_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_VOLMUXBIN_DESCRIPTION "Multi-CD library: the prompt program kgCDmgr that asks for a CD")

set(CPACK_DEBIAN_SAMPLES_PACKAGE_NAME ymsvr-samples)
set(CPACK_DEBIAN_SAMPLES_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_SAMPLES_DESCRIPTION "Graphics samples arclet and winlet (X11, OpenGL) with arclet's drawing library libarcgl")
include(CPack)
