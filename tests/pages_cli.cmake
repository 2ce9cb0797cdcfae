# The shop's pages (tests/scripts/check_pages.py): archives of units of
# each outcome written by `telvbench pages` and looked at in headless
# Chromium, driven through its DevTools protocol (the counts and rows of
# the index, the outcomes' colours in its pixels, the filter box, the
# sort, the table with scripts off, a number with markup, a unit page's
# picture and protocol link, the bytes of plot and protocol, the unit page
# printed on A4, the type page's figures); a second writing that rewrites
# only what changed, and files that are not the pages' own left as they
# are. Native build only: the script runs the host's Python and Chromium.
if(NOT CMAKE_CROSSCOMPILING)
    set(TELV_CHECK_PAGES ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_pages.py)
    foreach(mode browser incremental)
        add_test(NAME pages_cli_${mode}
                 COMMAND ${TELV_PYTHON} ${TELV_CHECK_PAGES} ${mode} $<TARGET_FILE:telvbench>
                         ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/pages-cli/${mode})
    endforeach()
    set_tests_properties(pages_cli_browser PROPERTIES TIMEOUT 300)
    if(TARGET telvdb)
        add_test(NAME pages_cli_db
                 COMMAND ${TELV_PYTHON} ${TELV_CHECK_PAGES} db $<TARGET_FILE:telvbench> ${CMAKE_SOURCE_DIR}
                         ${CMAKE_BINARY_DIR}/pages-cli/db)
    endif()
endif()
