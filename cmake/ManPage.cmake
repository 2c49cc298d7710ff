# The man page to install: docs/kelv.1 with the version written into its header,
# ".TH KELV 1 date "kelv"" becoming ".TH KELV 1 date "kelv 0.1.0.alpha"". The page
# in the source tree names no version, so it cannot disagree with the tool.
# Sets KELV_MAN_PAGE to the written page.
set(kelv_man_source ${PROJECT_SOURCE_DIR}/docs/kelv.1)
set(KELV_MAN_PAGE ${PROJECT_BINARY_DIR}/kelv.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kelv_man_source})

file(READ ${kelv_man_source} kelv_man_text)
string(REGEX REPLACE "^(\\.TH KELV 1 \"[^\"]*\" \"kelv)\"" "\\1 ${KELV_VERSION_TEXT}\""
       kelv_man_versioned "${kelv_man_text}")
if(kelv_man_versioned STREQUAL kelv_man_text)
  message(FATAL_ERROR "docs/kelv.1 must begin with the header .TH KELV 1 \"date\" \"kelv\" ...")
endif()
# Written only when it changes, so an unchanged page does not count as new.
set(kelv_man_written "")
if(EXISTS ${KELV_MAN_PAGE})
  file(READ ${KELV_MAN_PAGE} kelv_man_written)
endif()
if(NOT kelv_man_written STREQUAL kelv_man_versioned)
  file(WRITE ${KELV_MAN_PAGE} "${kelv_man_versioned}")
endif()
