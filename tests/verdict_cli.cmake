# The verdict's three outcomes as one table of runs and nominal files
# (tests/scripts/check_verdict.py): each row's outcome through run --nominal,
# assess of the archived run, protocol and plot --nominal, which must agree -
# stages 1 and 5 on a unit whose 3Uo never trips (fail), stage 1 alone and a
# nominal file without rows (incomplete), a run the operator stopped (exit 5,
# incomplete, the cut cells not measured), a stop during stage 5 (written
# "на этапе 5"; incomplete even when every assessed cell was measured), a
# stop after a row whose dash is a failed output (fail), the simulated
# bench ("симуляция") and an old archive with one unnamed threshold row
# (incomplete); and an archive of a failing run and an incomplete one
# (assess and protocol exit 3). Native
# build only: the script runs the host's Python on the host's tool.
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME verdict_cli_table
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_verdict.py $<TARGET_FILE:telvbench>
                     ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/verdict-cli)
    # Runs write the tool's last-report file beside it, one at a time.
    set_tests_properties(verdict_cli_table PROPERTIES RESOURCE_LOCK telvbench_report)
endif()
