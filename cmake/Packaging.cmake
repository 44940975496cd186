# The Debian package, made by CPack from what `cmake --install` puts in place (scripts/package
# builds it from a Release build). Library dependencies are read from the programs by
# dpkg-shlibdeps; only what the programs start or read without linking is named here.
set(QQ_PACKAGE_MAINTAINER "Quirebox Query developers <developers@quirebox.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quirebox-query)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quirebox Query developers")
set(CPACK_PACKAGE_CONTACT ${QQ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QQ_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL opens its GL and EGL libraries with dlopen, so dpkg-shlibdeps cannot see them: without
# libgl1 the window fails with "Failed loading libGL.so.1" (X11, GLX), without libegl1 on Wayland.
# The X11, Wayland, xkbcommon and libdecor client libraries SDL also opens that way come with
# libsdl2-2.0-0's own Depends. scripts/package --check-minimal starts the installed program on a
# minimal system to show that this is enough.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
# xdg-open opens a content file; DejaVu is the font the window falls back to.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-dejavu-core")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search folders of Quirebox containers with boxql queries")
# CPack puts the summary first and indents the lines; an empty line parts two paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quirebox containers are ZIP archives with the extension qbox that hold a TOML
metadata document, the Tabulet, and one content file. Quirebox Query runs a
boxql query such as 'select content.file, pages where pages > 10' against
every Tabulet in a folder, streams the matching containers into a results
table, shows a container's Tabulet as a tree and opens its content file.

The package holds the desktop program quirebox-query and the command-line
tool boxql, which writes the matching rows as tab-separated text, CSV or
JSON for scripts.")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
