# Installing and packaging. Included last by the top-level CMakeLists.txt, so
# every target exists; the install() rules of the folders (libraries, headers,
# manual pages, samples) join the main package, "ymsvr".
#
# The Debian packages, in one command (scripts/package.sh):
#   ymsvr       programs, libraries and headers, manual pages, the systemd
#               units, /etc/default/ymsvr, the set-up and indexing scripts
#   ymsvr-root  the platform root: the formatters, spoolers and tools that
#               the server's fixed command lines name, in /usr/lib/ymsvr/root,
#               mostly links to the machine's own tools and stand-ins where it
#               has none (printing, fax, mail); optional
set(YM_LIBEXEC lib/ymsvr)

install(TARGETS ymsvr ftindex dmFieldUpd ftpublish drusk RUNTIME DESTINATION bin)
install(TARGETS ftft imp LIBRARY DESTINATION lib)
install(FILES ftft/ftft.h imp/imp.h DESTINATION include)
install(PROGRAMS deploy/ymsvr-setup deploy/ymsvr-index DESTINATION ${YM_LIBEXEC})
install(FILES deploy/systemd/ymsvr.service deploy/systemd/ymsvr-index.service deploy/systemd/ymsvr-index.timer
        DESTINATION lib/systemd/system)
install(FILES deploy/ymsvr.default DESTINATION /etc/default RENAME ymsvr)
install(FILES README.md DESTINATION share/doc/ymsvr)
install(FILES deploy/haproxy.cfg.example DESTINATION share/doc/ymsvr/examples RENAME haproxy.cfg)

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
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Knowledge-base maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Document knowledge-base server with full-text search")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ymsvr root)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The project's own shared libraries (libftft, libimp, ...) come with it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_YMSVR_PACKAGE_NAME ymsvr)
# The formatters (nroff, tbl; col), gzip for packed documents, and the user
# tools of the maintainer scripts.
set(CPACK_DEBIAN_YMSVR_PACKAGE_DEPENDS "groff-base, groff, bsdextrautils, gzip, passwd")
set(CPACK_DEBIAN_YMSVR_PACKAGE_RECOMMENDS "ymsvr-root")
set(CPACK_DEBIAN_YMSVR_PACKAGE_SUGGESTS "haproxy")
# /etc/default/ymsvr is a conffile: an upgrade keeps the administrator's
# settings (dpkg asks when both sides changed it) and a purge removes it.
set(CPACK_DEBIAN_YMSVR_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/deploy/debian/postinst ${CMAKE_SOURCE_DIR}/deploy/debian/prerm
    ${CMAKE_SOURCE_DIR}/deploy/debian/postrm ${CMAKE_SOURCE_DIR}/deploy/debian/conffiles)
set(CPACK_DEBIAN_YMSVR_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ROOT_PACKAGE_NAME ymsvr-root)
set(CPACK_DEBIAN_ROOT_PACKAGE_DEPENDS "ymsvr, groff-base, bsdextrautils")
# (maintainer scripts must carry their own names: one folder per package)
set(CPACK_DEBIAN_ROOT_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/deploy/debian/root/postinst
    ${CMAKE_SOURCE_DIR}/deploy/debian/root/postrm)
set(CPACK_DEBIAN_ROOT_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_ROOT_DESCRIPTION "Platform root of the knowledge-base server: the tools its fixed command lines name, and stand-ins for printing, fax and mail")
include(CPack)
