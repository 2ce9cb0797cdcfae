# The program's version has one source, resources/version.h, which the
# resource script and the command-line tool include. This reads it before
# project(), so the package carries the same number: TELV_VERSION is
# MAJOR.MINOR.BUILD (the package's and --version's number), and the header's
# four-part file version text must agree with its numbers.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../resources/version.h TELV_VERSION_LINES
     REGEX "^#define TELV_VERSION_[A-Z]+ ")
foreach(line IN LISTS TELV_VERSION_LINES)
    if(line MATCHES "^#define TELV_VERSION_([A-Z]+) +\"?([0-9.]+)\"?( .*)?$")
        set(TELV_VERSION_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endif()
endforeach()
foreach(part MAJOR MINOR BUILD REVISION TEXT RELEASE)
    if(NOT DEFINED TELV_VERSION_${part})
        message(FATAL_ERROR "resources/version.h defines no TELV_VERSION_${part}")
    endif()
endforeach()
set(TELV_VERSION ${TELV_VERSION_MAJOR}.${TELV_VERSION_MINOR}.${TELV_VERSION_BUILD})
if(NOT TELV_VERSION_RELEASE STREQUAL TELV_VERSION OR
   NOT TELV_VERSION_TEXT STREQUAL "${TELV_VERSION}.${TELV_VERSION_REVISION}")
    message(FATAL_ERROR "resources/version.h: TELV_VERSION_RELEASE \"${TELV_VERSION_RELEASE}\" "
                        "and TELV_VERSION_TEXT \"${TELV_VERSION_TEXT}\" disagree with its numbers "
                        "${TELV_VERSION}.${TELV_VERSION_REVISION}")
endif()
