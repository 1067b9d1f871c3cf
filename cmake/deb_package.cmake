# SPDX-License-Identifier: GPL-2.0-or-later
# The CPack .deb, the quick local path beside Debian's source package (debian/): the same three
# packages, zuklombvrant (the player), zuklombvrant-video (the recording module with FFmpeg's
# libraries) and libretro-zuklombvrant (the libretro core), with the names, version,
# descriptions, copyright and changelog of debian/, so that either build of them installs and
# upgrades the other. scripts/package-deb.sh drives it with Debian's build flags and a time stamp
# from the commit.
set(ZKV_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/debian)
# The install components and the packages they become.
set(ZKV_DEB_COMPONENTS player video libretro)
set(ZKV_DEB_PACKAGES zuklombvrant zuklombvrant-video libretro-zuklombvrant)

# One field of debian/control, from the source stanza or from package PACKAGE's: its first line in
# OUT, and in OUT_BODY its continuation lines as they stand (a space first, " ." between
# paragraphs).
function(zkv_control_field package field out out_body)
  file(STRINGS ${ZKV_DEBIAN_DIR}/control lines ENCODING UTF-8)
  set(current "")
  set(in_field FALSE)
  set(first "")
  set(body "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Package: (.*)$")
      set(current ${CMAKE_MATCH_1})
    endif()
    if(in_field AND line MATCHES "^ ")
      string(APPEND body "\n${line}")
      continue()
    endif()
    set(in_field FALSE)
    if(current STREQUAL package AND line MATCHES "^${field}: (.*)$")
      set(first "${CMAKE_MATCH_1}")
      set(in_field TRUE)
    endif()
  endforeach()
  if(first STREQUAL "")
    message(FATAL_ERROR "debian/control has no ${field} for '${package}'")
  endif()
  set(${out} "${first}" PARENT_SCOPE)
  string(REGEX REPLACE "^\n" "" body "${body}")
  set(${out_body} "${body}" PARENT_SCOPE)
endfunction()

# The version of the changelog's latest entry: upstream version and Debian revision.
file(STRINGS ${ZKV_DEBIAN_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^zuklombvrant \\(([0-9][^)]*)-([^)-]+)\\)")
  message(FATAL_ERROR "debian/changelog: no version in its first line: ${changelog_head}")
endif()
set(ZKV_DEB_UPSTREAM_VERSION ${CMAKE_MATCH_1})
set(ZKV_DEB_REVISION ${CMAKE_MATCH_2})
if(NOT ZKV_DEB_UPSTREAM_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog is at ${ZKV_DEB_UPSTREAM_VERSION}, the project at ${PROJECT_VERSION}")
endif()

# The maintainer: DEBFULLNAME and DEBEMAIL at configure time, as dch takes them, else the
# placeholder that debian/control names.
zkv_control_field("" Maintainer ZKV_DEB_MAINTAINER unused)
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(ZKV_DEB_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(ZKV_DEB_MAINTAINER "$ENV{DEBEMAIL} <$ENV{DEBEMAIL}>")
  endif()
endif()
zkv_control_field("" Homepage ZKV_DEB_HOMEPAGE unused)

# Debian keeps each package's copyright and changelog (and the player's README) in
# /usr/share/doc/PACKAGE and its lintian
# overrides in /usr/share/lintian/overrides; dh installs them for the source package, so only
# the CPack build asks for them here.
option(ZKV_DEB_DOCS "Install the Debian copyright and changelog under share/doc (the CPack .deb)" OFF)
if(ZKV_DEB_DOCS)
  set(ZKV_DEB_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${ZKV_DEB_CHANGELOG_GZ}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${ZKV_DEBIAN_DIR}/changelog ${ZKV_DEB_CHANGELOG_GZ}
    DEPENDS ${ZKV_DEBIAN_DIR}/changelog
    VERBATIM)
  add_custom_target(zkv_deb_changelog ALL DEPENDS ${ZKV_DEB_CHANGELOG_GZ})
  foreach(component package IN ZIP_LISTS ZKV_DEB_COMPONENTS ZKV_DEB_PACKAGES)
    install(FILES ${ZKV_DEBIAN_DIR}/copyright ${ZKV_DEB_CHANGELOG_GZ}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    install(FILES ${ZKV_DEBIAN_DIR}/${package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
            COMPONENT ${component})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/user/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zuklombvrant
          COMPONENT player)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuklombvrant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZKV_DEB_COMPONENTS})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${ZKV_DEB_UPSTREAM_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZKV_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZKV_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZKV_DEB_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped as it is packed. The debug symbols come with the source package's build, where
# dh_strip puts them into -dbgsym packages; CPack's own -dbgsym packages (CMake 3.25) list their
# files in md5sums under the build's absolute paths, which dpkg cannot check.
set(CPACK_STRIP_FILES ON)

foreach(component package IN ZIP_LISTS ZKV_DEB_COMPONENTS ZKV_DEB_PACKAGES)
  string(TOUPPER ${component} component)
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
  # CPack indents the lines itself and writes an empty one as " .".
  zkv_control_field(${package} Description summary body)
  string(REGEX REPLACE "(^|\n) \\.(\n|$)" "\\1\\2" body "${body}")
  string(REGEX REPLACE "(^|\n) " "\\1" body "${body}")
  set(CPACK_DEBIAN_${component}_DESCRIPTION "${summary}\n${body}")
endforeach()
zkv_control_field(zuklombvrant-video Section ZKV_DEB_VIDEO_SECTION unused)
set(CPACK_DEBIAN_PLAYER_PACKAGE_SECTION games)
set(CPACK_DEBIAN_VIDEO_PACKAGE_SECTION ${ZKV_DEB_VIDEO_SECTION})
set(CPACK_DEBIAN_LIBRETRO_PACKAGE_SECTION games)
# As Debian's cores: any libretro frontend runs it (shlibdeps adds the libraries).
set(CPACK_DEBIAN_LIBRETRO_PACKAGE_DEPENDS "retroarch | libretro-frontend")
set(CPACK_DEBIAN_PLAYER_PACKAGE_SUGGESTS zuklombvrant-video)
# The module is built with the program it is loaded into: exactly that version.
set(CPACK_DEBIAN_VIDEO_PACKAGE_DEPENDS
    "zuklombvrant (= ${ZKV_DEB_UPSTREAM_VERSION}-${ZKV_DEB_REVISION})")
include(CPack)
