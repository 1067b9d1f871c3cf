# SPDX-License-Identifier: GPL-2.0-or-later
# Removes from the built site every file the build does not write (a script since renamed or
# deleted), so that the page, its service worker and its size hold only what the build made.
#   cmake -DSITE=DIR -DKEEP=FILE_OF_NAMES -DSTAMP=FILE -P prune_site.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${KEEP} keep)
file(GLOB present RELATIVE ${SITE} ${SITE}/*)
foreach(name IN LISTS present)
  if(NOT name IN_LIST keep AND NOT IS_DIRECTORY ${SITE}/${name})
    message(STATUS "Removing ${name}, which the build no longer makes")
    file(REMOVE ${SITE}/${name})
  endif()
endforeach()
file(TOUCH ${STAMP})
