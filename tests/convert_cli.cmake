# The command-line tool's COMTRADE writing (telvbench convert): one table
# of every recording fixture and sample through every revision and type,
# read back by an independent reader and analysed again, and the refusals
# and failed writes (tests/scripts/check_convert.py). Native build only:
# the script runs the host's Python on the host's tool.
if(NOT CMAKE_CROSSCOMPILING)
    set(TELV_CONVERT_DIR ${CMAKE_BINARY_DIR}/convert-cli)
    set(TELV_CHECK_CONVERT ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_convert.py)
    add_test(NAME convert_cli_table
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_CONVERT} table $<TARGET_FILE:telvbench> ${TELV_CONVERT_DIR}/table)
    add_test(NAME convert_cli_refusals
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_CONVERT} refusals $<TARGET_FILE:telvbench> ${TELV_CONVERT_DIR}/refusals)
endif()
