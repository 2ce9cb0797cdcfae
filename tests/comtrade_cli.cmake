# The command-line tool on COMTRADE recordings: each fixture of
# tests/fixtures/comtrade/ against its twin in the bench's .783 format
# (decoded by tests/scripts/check_comtrade.py from the format), --roles, the
# missing-roles listing, the picture's names and run --recording; and the
# refusals, each with its message and exit status 2. Native build only.
if(NOT CMAKE_CROSSCOMPILING)
    set(TELV_CHECK_COMTRADE ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_comtrade.py)
    add_test(NAME comtrade_cli_analyze
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_COMTRADE} analyze $<TARGET_FILE:telvbench>
                     ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/comtrade ${CMAKE_BINARY_DIR}/comtrade-cli/analyze)
    add_test(NAME comtrade_cli_refusals
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_COMTRADE} refusals $<TARGET_FILE:telvbench>
                     ${CMAKE_BINARY_DIR}/comtrade-cli/refusals)
    add_test(NAME comtrade_cli_table
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_COMTRADE} table $<TARGET_FILE:telvbench>
                     ${CMAKE_BINARY_DIR}/comtrade-cli/table)
endif()
