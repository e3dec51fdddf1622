# The tool's version is the one the about box shows: string IDS_VERSION of
# the string table in common/resources.cpp, read from there at configure
# time (QTN_VERSION, with QTN_VERSION_MAJOR and QTN_VERSION_MINOR), so the
# package, the Windows version resource and the about box cannot differ.
set(QTN_RESOURCES_CPP ${PROJECT_SOURCE_DIR}/common/resources.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QTN_RESOURCES_CPP})
file(STRINGS ${QTN_RESOURCES_CPP} qtn_version_line REGEX "{IDS_VERSION, \"[^\"]*\"}")
if(NOT qtn_version_line MATCHES "{IDS_VERSION, \"(([0-9]+)\\.([0-9]+))\"}")
  message(FATAL_ERROR "no version (IDS_VERSION, \"<major>.<minor>\") found in ${QTN_RESOURCES_CPP}")
endif()
set(QTN_VERSION ${CMAKE_MATCH_1})
set(QTN_VERSION_MAJOR ${CMAKE_MATCH_2})
set(QTN_VERSION_MINOR ${CMAKE_MATCH_3})
