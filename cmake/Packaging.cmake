# Install layout (executable, desktop entry, icons, man page) and the Debian package built from it
# with CPack. Included from the top-level CMakeLists.txt after the targets exist.
include(GNUInstallDirs)

set(CORVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(CORVANE_ICON_SVG ${CORVANE_PACKAGING_DIR}/corvane.svg)
# The sizes desktops ask the hicolor theme for; 256 also serves as the window icon.
set(CORVANE_ICON_SIZES 16 22 24 32 48 64 128 256)
set(CORVANE_PACKAGE_MAINTAINER "Corvane maintainers <maintainers@corvane.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- Icons: the SVG is the only source; every PNG is rendered from it at build time. -------------
find_program(CORVANE_RSVG_CONVERT rsvg-convert)
if(NOT CORVANE_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert is needed to render the application icon: "
    "install the Debian package librsvg2-bin (bash scripts/setup.sh does)")
endif()

set(CORVANE_ICON_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(CORVANE_ICON_PNGS "")
foreach(size IN LISTS CORVANE_ICON_SIZES)
  set(png ${CORVANE_ICON_BUILD_DIR}/${size}x${size}/corvane.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_ICON_BUILD_DIR}/${size}x${size}
    COMMAND ${CORVANE_RSVG_CONVERT} --width ${size} --height ${size} --format png
      --output ${png} ${CORVANE_ICON_SVG}
    DEPENDS ${CORVANE_ICON_SVG}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND CORVANE_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CORVANE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The window icon (":/icons/corvane.png", set in src/app/application.cpp) is compiled into the
# executable. An object library rather than a source of corvane_core: objects of a static library
# that nothing references are dropped at link time, and with them the resource's registration.
set(CORVANE_WINDOW_ICON_PNG ${CORVANE_ICON_BUILD_DIR}/256x256/corvane.png)
configure_file(${CORVANE_PACKAGING_DIR}/window_icon.qrc.in ${CMAKE_CURRENT_BINARY_DIR}/window_icon.qrc @ONLY)
qt_add_resources(CORVANE_WINDOW_ICON_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/window_icon.qrc)
add_library(corvane_window_icon OBJECT ${CORVANE_WINDOW_ICON_SOURCES})
set_target_properties(corvane_window_icon PROPERTIES AUTOMOC OFF)
target_link_libraries(corvane_window_icon PRIVATE Qt${QT_MAJOR}::Core)
target_link_libraries(corvane PRIVATE corvane_window_icon)
add_custom_target(corvane_icons ALL DEPENDS ${CORVANE_ICON_PNGS})

# --- Desktop entry and man page. ------------------------------------------------------------------
install(FILES ${CORVANE_PACKAGING_DIR}/corvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

find_program(CORVANE_GZIP gzip)
if(NOT CORVANE_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the man page")
endif()
set(CORVANE_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/corvane.1.gz)
# -n keeps the name and time stamp out of the archive, so the package is reproducible.
add_custom_command(OUTPUT ${CORVANE_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${CORVANE_PACKAGING_DIR}/corvane.1 ${CMAKE_CURRENT_BINARY_DIR}/man/corvane.1
  COMMAND ${CORVANE_GZIP} -9 -n -f ${CMAKE_CURRENT_BINARY_DIR}/man/corvane.1
  DEPENDS ${CORVANE_PACKAGING_DIR}/corvane.1
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(corvane_man_page ALL DEPENDS ${CORVANE_MAN_PAGE})
install(FILES ${CORVANE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- AppStream metadata, licence and change log. ---------------------------------------------------
# Software centres list the tool from its metainfo (checked with appstreamcli validate in .ci/run).
set(CORVANE_APPSTREAM_ID invalid.corvane.Corvane)
install(FILES ${CORVANE_PACKAGING_DIR}/${CORVANE_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The machine-readable copyright file and the change log, where Debian looks for them.
install(FILES ${CORVANE_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)
set(CORVANE_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${CORVANE_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E copy ${CORVANE_PACKAGING_DIR}/changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
  COMMAND ${CORVANE_GZIP} -9 -n -f ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
  DEPENDS ${CORVANE_PACKAGING_DIR}/changelog
  COMMENT "Compressing the change log"
  VERBATIM)
add_custom_target(corvane_changelog ALL DEPENDS ${CORVANE_CHANGELOG})
install(FILES ${CORVANE_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)

# --- Debian package. ------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Quorl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial, TCP/UDP and virtual serial port debugging tool")
# Debian wants the lines of the long description under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Desktop tool for engineers who bring up and debug devices: a serial\n"
  "terminal with text or HEX sending, repeated sending and automatic reply;\n"
  "a TCP server, TCP client and UDP console that logs every message; a list\n"
  "of the host's network interfaces; and pairs of linked virtual serial\n"
  "ports made with socat or the tty0tty kernel module, each with its own\n"
  "control panel.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev, pulled in by build-essential) derives Depends from the libraries the
# executable links, with the minimum versions their symbols need: libc6, libstdc++6, libgcc-s1
# and the Qt 5 Core, Gui, Widgets, Network and SerialPort runtime packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# socat makes the virtual serial pairs, ip (iproute2) lists the links, lsmod (kmod) finds tty0tty;
# a CJK font shows the Chinese texts (the small WenQuanYi Micro Hei, or Noto CJK where a desktop
# has it already); Qt's translations put Qt's own texts (box buttons, file dialogs) in Chinese.
# The tool runs without them, with those features unavailable.
if(QT_MAJOR STREQUAL "6")
  set(CORVANE_QT_TRANSLATIONS_PACKAGE qt6-translations-l10n)
else()
  set(CORVANE_QT_TRANSLATIONS_PACKAGE qttranslations5-l10n)
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "socat, iproute2, kmod, fonts-wqy-microhei | fonts-noto-cjk, ${CORVANE_QT_TRANSLATIONS_PACKAGE}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
