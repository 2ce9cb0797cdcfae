# The release: what goes into each package and how CPack packs it
# (scripts/release.sh configures a build with TELV_RELEASE=ON and runs
# CPack in it).
#
# The Windows build makes two zips, one per component:
#   bench     telvbench-VERSION-win32.zip: the program, the tool, the
#             operator's guide (text in code page 1251 with CR LF, and HTML
#             with its screenshots), CHANGELOG.txt and SHA256SUMS;
#   training  telvbench-training-VERSION-win32.zip: the virtual unit
#             (inpout32.dll), an example telvunit.ini and the training page.
# The Linux build makes telvbench_VERSION_amd64.deb: the tool, its man pages
# in English and Russian (help2man over --help in each language), its
# Russian catalogue, bash completion (from the --help texts), the README
# with the reference pages it links (docs/*.md), the guide, the Debian
# changelog and the copyright file.
#
# Every generated document comes from packaging/docs.py or
# packaging/cli_help.py. The archives are reproducible: SOURCE_DATE_EPOCH
# (the commit's time, from release.sh) is every entry's time, and
# packaging/normalise.cmake gives every staged entry its time and mode
# before CPack packs it.
option(TELV_RELEASE "install rules and CPack for the release packages" OFF)
if(NOT TELV_RELEASE)
    return()
endif()

if(EXISTS /usr/bin/python3)
    set(TELV_DOCS_PYTHON /usr/bin/python3)
else()
    find_program(TELV_DOCS_PYTHON NAMES python3 REQUIRED)
endif()
set(TELV_DOCS_TOOL ${CMAKE_SOURCE_DIR}/packaging/docs.py)
set(TELV_HELP_TOOL ${CMAKE_SOURCE_DIR}/packaging/cli_help.py)
set(TELV_DOCS_OUT ${CMAKE_BINARY_DIR}/release-docs)
set(TELV_GUIDE_SOURCE ${CMAKE_SOURCE_DIR}/docs/guide/guide.txt)
file(GLOB TELV_GUIDE_IMAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/guide/*.png)
list(SORT TELV_GUIDE_IMAGES)
# The reference pages the README links (docs/NAME.md), beside it as there.
file(GLOB TELV_DOC_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
list(SORT TELV_DOC_PAGES)

set(CPACK_PACKAGE_NAME telvbench)
set(CPACK_PACKAGE_VENDOR "Telvbench developers")
set(CPACK_PACKAGE_CONTACT "Telvbench developers <telvbench@example.org>")
set(CPACK_PACKAGE_VERSION ${TELV_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test bench software for TELV earth-fault relays")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/normalise.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
    # --- The two Windows zips -------------------------------------------------
    set(guide_outputs ${TELV_DOCS_OUT}/guide.txt ${TELV_DOCS_OUT}/guide.html)
    add_custom_command(
        OUTPUT ${guide_outputs}
        COMMAND ${TELV_DOCS_PYTHON} ${TELV_DOCS_TOOL} guide ${TELV_GUIDE_SOURCE} ${TELV_DOCS_OUT}
                --encoding cp1251 --eol crlf --images guide-images
        DEPENDS ${TELV_GUIDE_SOURCE} ${TELV_DOCS_TOOL} ${TELV_GUIDE_IMAGES}
        COMMENT "the operator's guide, text (code page 1251) and HTML"
        VERBATIM)
    add_custom_command(
        OUTPUT ${TELV_DOCS_OUT}/training.txt
        COMMAND ${TELV_DOCS_PYTHON} ${TELV_DOCS_TOOL} page ${CMAKE_SOURCE_DIR}/docs/guide/training.txt
                ${TELV_DOCS_OUT}/training.txt --encoding cp1251 --eol crlf
        DEPENDS ${CMAKE_SOURCE_DIR}/docs/guide/training.txt ${TELV_DOCS_TOOL}
        COMMENT "the training page"
        VERBATIM)
    add_custom_command(
        OUTPUT ${TELV_DOCS_OUT}/CHANGELOG.txt ${TELV_DOCS_OUT}/telvunit.ini
        COMMAND ${TELV_DOCS_PYTHON} ${TELV_DOCS_TOOL} changelog-text ${CMAKE_SOURCE_DIR}/CHANGELOG.md
                ${TELV_DOCS_OUT}/CHANGELOG.txt
        COMMAND ${TELV_DOCS_PYTHON} ${TELV_DOCS_TOOL} recode ${CMAKE_SOURCE_DIR}/packaging/telvunit.ini
                ${TELV_DOCS_OUT}/telvunit.ini --encoding cp1251 --eol crlf
        DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/packaging/telvunit.ini
                ${TELV_DOCS_TOOL}
        COMMENT "CHANGELOG.txt and telvunit.ini in code page 1251"
        VERBATIM)
    add_custom_target(telv_release_docs ALL DEPENDS
        ${guide_outputs} ${TELV_DOCS_OUT}/training.txt ${TELV_DOCS_OUT}/CHANGELOG.txt
        ${TELV_DOCS_OUT}/telvunit.ini)

    install(TARGETS telvbench_gui telvbench RUNTIME DESTINATION . COMPONENT bench)
    install(FILES ${guide_outputs} ${TELV_DOCS_OUT}/CHANGELOG.txt DESTINATION . COMPONENT bench)
    install(FILES ${TELV_GUIDE_IMAGES} DESTINATION guide-images COMPONENT bench)
    # Last of the component: the checksums of everything above.
    install(CODE "execute_process(COMMAND \${CMAKE_COMMAND}
                      -DDIR=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}
                      -P ${CMAKE_SOURCE_DIR}/packaging/sha256sums.cmake
                      COMMAND_ERROR_IS_FATAL ANY)"
            COMPONENT bench)

    install(TARGETS virtual_unit RUNTIME DESTINATION . COMPONENT training)
    install(FILES ${TELV_DOCS_OUT}/telvunit.ini ${TELV_DOCS_OUT}/training.txt
            DESTINATION . COMPONENT training)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win32)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL bench training)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_ARCHIVE_BENCH_FILE_NAME telvbench-${TELV_VERSION}-win32)
    set(CPACK_ARCHIVE_TRAINING_FILE_NAME telvbench-training-${TELV_VERSION}-win32)
else()
    # --- The Debian package ----------------------------------------------------
    find_program(TELV_HELP2MAN help2man REQUIRED)
    set(docs_outputs
        ${TELV_DOCS_OUT}/guide.txt ${TELV_DOCS_OUT}/guide.html
        ${TELV_DOCS_OUT}/changelog.Debian.gz ${TELV_DOCS_OUT}/telvbench.1.gz
        ${TELV_DOCS_OUT}/telvbench.ru.1.gz ${TELV_DOCS_OUT}/telvbench.bash-completion)
    add_custom_command(
        OUTPUT ${docs_outputs}
        COMMAND ${TELV_DOCS_PYTHON} ${TELV_DOCS_TOOL} guide ${TELV_GUIDE_SOURCE} ${TELV_DOCS_OUT}
                --encoding utf-8 --eol lf --images guide-images
        COMMAND ${TELV_DOCS_PYTHON} ${TELV_DOCS_TOOL} changelog-debian ${CMAKE_SOURCE_DIR}/CHANGELOG.md
                ${TELV_DOCS_OUT}/changelog.Debian.gz --package telvbench
                --maintainer "${CPACK_PACKAGE_CONTACT}"
        COMMAND ${TELV_DOCS_PYTHON} ${TELV_HELP_TOOL} man $<TARGET_FILE:telvbench>
                ${TELV_DOCS_OUT}/telvbench.1.gz --help2man ${TELV_HELP2MAN}
        COMMAND ${TELV_DOCS_PYTHON} ${TELV_HELP_TOOL} man $<TARGET_FILE:telvbench>
                ${TELV_DOCS_OUT}/telvbench.ru.1.gz --help2man ${TELV_HELP2MAN} --locale ru_RU.UTF-8
        COMMAND ${TELV_DOCS_PYTHON} ${TELV_HELP_TOOL} completion $<TARGET_FILE:telvbench>
                ${TELV_DOCS_OUT}/telvbench.bash-completion
        DEPENDS telvbench telv_catalogue ${TELV_GUIDE_SOURCE} ${TELV_GUIDE_IMAGES} ${CMAKE_SOURCE_DIR}/CHANGELOG.md
                ${TELV_DOCS_TOOL} ${TELV_HELP_TOOL} ${CMAKE_SOURCE_DIR}/packaging/telvbench.h2m
                ${CMAKE_SOURCE_DIR}/packaging/telvbench.ru.h2m
        COMMENT "the guide, the Debian changelog, the man pages (English, Russian) and the completion"
        VERBATIM)
    add_custom_target(telv_release_docs ALL DEPENDS ${docs_outputs})

    set(doc share/doc/telvbench)
    install(TARGETS telvbench RUNTIME DESTINATION bin)
    install(FILES ${TELV_DOCS_OUT}/telvbench.1.gz DESTINATION share/man/man1)
    # The Russian page beside it (man -L ru telvbench), and the catalogue
    # the tool reads for its Russian texts (intl/intl_gettext.cpp).
    install(FILES ${TELV_DOCS_OUT}/telvbench.ru.1.gz DESTINATION share/man/ru/man1 RENAME telvbench.1.gz)
    install(FILES ${TELV_CATALOGUE_RU} DESTINATION share/locale/ru/LC_MESSAGES)
    install(FILES ${TELV_DOCS_OUT}/telvbench.bash-completion
            DESTINATION share/bash-completion/completions RENAME telvbench)
    install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
                  ${TELV_DOCS_OUT}/guide.txt ${TELV_DOCS_OUT}/guide.html
            DESTINATION ${doc})
    # A native package (its version has no Debian revision) keeps its
    # changelog as changelog.gz.
    install(FILES ${TELV_DOCS_OUT}/changelog.Debian.gz DESTINATION ${doc} RENAME changelog.gz)
    install(FILES ${TELV_GUIDE_IMAGES} DESTINATION ${doc}/guide-images)
    install(FILES ${TELV_DOC_PAGES} DESTINATION ${doc}/docs)

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME telvbench_${TELV_VERSION}_amd64.deb)
    set(CPACK_DEBIAN_PACKAGE_VERSION ${TELV_VERSION})
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The PostgreSQL engine loads libpq when a PostgreSQL target is opened
    # (db/db_postgres.cpp), so the program's links do not name it.
    if(TARGET telvdb AND PostgreSQL_FOUND)
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5")
    endif()
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "The command-line tool of the TELV test bench: it writes the exact sound
images the bench program plays, measures operating times from recordings
of the ADC recorder (.DAT/.PAR, .783, .TXT), draws the characteristic of
reports and archives as SVG pictures, and makes whole test runs against a
simulated unit.")
endif()

include(CPack)
if(WIN32)
    cpack_add_component(bench DISPLAY_NAME "telvbench")
    cpack_add_component(training DISPLAY_NAME "telvbench training bench")
endif()
