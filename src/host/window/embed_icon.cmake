# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the bytes of PNG_FILE into HEADER as `window_icon_png[]`.
file(READ ${PNG_FILE} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE ${HEADER}
     "// Generated from share/zuklombvrant.svg by embed_icon.cmake; do not edit.\n"
     "#pragma once\n"
     "inline constexpr unsigned char window_icon_png[] = {${bytes}};\n")
